#include "output/url_mask.h"

#include <algorithm>
#include <cctype>

namespace lumeno {

namespace {

constexpr char kMask[] = "****";

bool IsFileScheme(const std::string& scheme) {
  std::string lower(scheme);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "file";
}

}  // namespace

std::string MaskUrl(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0 || IsFileScheme(url.substr(0, schemeEnd))) return url;

  const size_t authorityStart = schemeEnd + 3;
  const size_t pathStart = std::min(url.find_first_of("/?#", authorityStart), url.size());
  std::string masked = url.substr(0, pathStart);

  // A password in the authority is as secret as the key.
  const size_t at = masked.rfind('@');
  if (at != std::string::npos && at >= authorityStart) {
    const size_t colon = masked.find(':', authorityStart);
    if (colon != std::string::npos && colon < at) masked.replace(colon + 1, at - colon - 1, kMask);
  }

  // The key is the last non-empty path element; whatever follows it (a
  // query, a trailing slash) goes with it.
  const size_t queryStart = std::min(url.find_first_of("?#", pathStart), url.size());
  size_t pathEnd = queryStart;
  while (pathEnd > pathStart && url[pathEnd - 1] == '/') --pathEnd;
  if (pathEnd <= pathStart + 1) {
    if (queryStart == url.size()) return masked + url.substr(pathStart);
    return masked + url.substr(pathStart, queryStart + 1 - pathStart) + kMask;
  }
  const size_t elementStart = url.rfind('/', pathEnd - 1) + 1;
  return masked + url.substr(pathStart, elementStart - pathStart) + kMask;
}

}  // namespace lumeno
