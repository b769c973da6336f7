#include "output/url_mask.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace lumeno {

namespace {

constexpr char kMask[] = "****";
constexpr char kSchemeCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
constexpr std::string_view::size_type kNone = std::string_view::npos;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool IsRtmp(std::string_view scheme) {
  for (const char* name : {"rtmp", "rtmps", "rtmpt", "rtmpe", "rtmpte", "rtmpts"})
    if (EqualsIgnoringCase(scheme, name)) return true;
  return false;
}

class Secrets {
 public:
  explicit Secrets(std::vector<std::string>* out) : out_(out) {}
  void Add(std::string_view text) {
    if (out_ && !text.empty()) out_->emplace_back(text);
  }

 private:
  std::vector<std::string>* out_;
};

// Where the stream name begins in an RTMP path, as FFmpeg splits it: the
// application is "ondemand" after "/ondemand/", else the first element, or
// the first two when a third follows and the second holds no ':'.
// kNone when the path has no stream name.
size_t RtmpNameStart(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.rfind("/ondemand/", 0) == 0) return 10;
  const size_t first = path.find('/', 1);
  if (path.empty() || first == kNone) return kNone;
  const size_t colon = path.find(':', first + 1);
  const size_t second = path.find('/', first + 1);
  return second == kNone || (colon != kNone && colon < second) ? first + 1 : second + 1;
}

// Where the hidden part of `path` (from the authority's end to the query)
// begins; kNone when nothing in it is hidden.
size_t SecretStart(std::string_view path, bool rtmp) {
  size_t start = kNone;
  const size_t lastEnd = path.find_last_not_of("/\\");
  if (lastEnd != kNone) {
    const size_t separator = path.find_last_of("/\\", lastEnd);
    start = separator == kNone ? 0 : separator + 1;
  }
  if (rtmp) {
    const size_t name = RtmpNameStart(std::string(path));
    if (name != kNone && name < path.size()) start = std::min(start, name);
  }
  return start;
}

// "a=1&b" as "a=****&****".
std::string MaskQuery(std::string_view query, Secrets& secrets) {
  std::string shown;
  for (size_t begin = 0;;) {
    const size_t end = std::min(query.find('&', begin), query.size());
    const std::string_view item = query.substr(begin, end - begin);
    const size_t equals = item.find('=');
    const std::string_view value = equals == kNone ? item : item.substr(equals + 1);
    shown.append(item.substr(0, item.size() - value.size()));
    if (!value.empty()) shown += kMask;
    secrets.Add(value);
    if (end == query.size()) return shown;
    shown += '&';
    begin = end + 1;
  }
}

}  // namespace

std::string MaskUrl(const std::string& url, std::vector<std::string>* secretsOut) {
  Secrets secrets(secretsOut);
  const std::string_view whole(url);
  const size_t schemeLength = whole.find_first_not_of(kSchemeCharacters);
  // Without a protocol FFmpeg opens a file; one letter is a drive.
  if (schemeLength == kNone || whole[schemeLength] != ':' || schemeLength < 2) return url;
  const std::string_view scheme = whole.substr(0, schemeLength);
  if (EqualsIgnoringCase(scheme, "file")) return url;

  size_t authorityStart = schemeLength + 1;
  for (int slash = 0; slash < 2 && authorityStart < whole.size() && whole[authorityStart] == '/'; ++slash)
    ++authorityStart;
  const size_t authorityEnd = std::min(whole.find_first_of("/\\?#", authorityStart), whole.size());
  std::string shown(whole.substr(0, authorityStart));

  // FFmpeg takes everything before the authority's last '@' for the user.
  std::string_view authority = whole.substr(authorityStart, authorityEnd - authorityStart);
  const size_t at = authority.rfind('@');
  if (at != kNone) {
    const std::string_view user = authority.substr(0, at);
    const size_t colon = user.find(':');
    const std::string_view hidden = colon == kNone ? user : user.substr(colon + 1);
    shown.append(user.substr(0, user.size() - hidden.size()));
    if (!hidden.empty()) shown += kMask;
    secrets.Add(hidden);
    authority.remove_prefix(at);
  }
  shown.append(authority);

  const size_t pathEnd = std::min(whole.find_first_of("?#", authorityEnd), whole.size());
  const std::string_view path = whole.substr(authorityEnd, pathEnd - authorityEnd);
  const bool rtmp = IsRtmp(scheme);
  const size_t secretStart = SecretStart(path, rtmp);
  if (secretStart == kNone) {
    shown.append(path);
  } else {
    shown.append(path.substr(0, secretStart));
    shown += kMask;
    std::string_view name = path.substr(secretStart);
    name = name.substr(0, name.find_last_not_of("/\\") + 1);
    secrets.Add(name);
    // FFmpeg sends "key.flv" as the stream name "key".
    if (rtmp && name.size() > 4 && name.substr(name.size() - 4) == ".flv") secrets.Add(name.substr(0, name.size() - 4));
  }

  if (pathEnd == whole.size()) return shown;
  shown += whole[pathEnd];
  const std::string_view rest = whole.substr(pathEnd + 1);
  if (whole[pathEnd] == '?') {
    shown += MaskQuery(rest, secrets);
  } else if (!rest.empty()) {
    shown += kMask;
    secrets.Add(rest);
  }
  return shown;
}

}  // namespace lumeno
