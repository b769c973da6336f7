// How an output URL is shown in messages.
#include <gtest/gtest.h>

#include "output/url_mask.h"

namespace lumeno {
namespace {

struct MaskCase {
  const char* url;
  const char* shown;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class UrlMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(UrlMask, HidesTheStreamKeyOnly) { EXPECT_EQ(MaskUrl(GetParam().url), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlMask,
    ::testing::Values(MaskCase{"rtmp://host/live/key", "rtmp://host/live/****"},
                      MaskCase{"rtmp://127.0.0.1:1935/live/k3y", "rtmp://127.0.0.1:1935/live/****"},
                      MaskCase{"rtmps://host/app/inst/key?token=a/b", "rtmps://host/app/inst/****"},
                      MaskCase{"rtmp://host/live/key/", "rtmp://host/live/****"},
                      MaskCase{"rtmp://user:pass@host/live/key", "rtmp://user:****@host/live/****"},
                      MaskCase{"rtmp://host?key", "rtmp://host?****"},
                      MaskCase{"rtmp://host/", "rtmp://host/"},
                      MaskCase{"rtmp://host", "rtmp://host"},
                      MaskCase{"/videos/game/out.mp4", "/videos/game/out.mp4"},
                      MaskCase{"file:///videos/out.flv", "file:///videos/out.flv"},
                      MaskCase{"", ""}));

}  // namespace
}  // namespace lumeno
