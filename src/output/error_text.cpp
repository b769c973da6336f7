#include "output/error_text.h"

#include <cerrno>
#include <vector>

namespace lumeno {

namespace {

struct NamedError {
  int error;  // an AVERROR value
  const char* text;
};

// Windows sockets' numbers (WSAE...), which FFmpeg's network code returns
// negated when it has no errno value for them.
constexpr int kWsaBase = 10000;

const NamedError kNetworkErrors[] = {
    {AVERROR(ECONNREFUSED), "Connection refused"},
    {AVERROR(ETIMEDOUT), "Connection timed out"},
    {AVERROR(ECONNRESET), "Connection reset by peer"},
    {AVERROR(ECONNABORTED), "Software caused connection abort"},
    {AVERROR(ENOTCONN), "Transport endpoint is not connected"},
    {AVERROR(ENETDOWN), "Network is down"},
    {AVERROR(ENETUNREACH), "Network is unreachable"},
    {AVERROR(EHOSTUNREACH), "No route to host"},
    {AVERROR(EADDRINUSE), "Address already in use"},
    {AVERROR(EADDRNOTAVAIL), "Cannot assign requested address"},
    {AVERROR(EINPROGRESS), "Operation now in progress"},
    {-(kWsaBase + 61), "Connection refused"},
    {-(kWsaBase + 60), "Connection timed out"},
    {-(kWsaBase + 54), "Connection reset by peer"},
    {-(kWsaBase + 53), "Software caused connection abort"},
    {-(kWsaBase + 57), "Transport endpoint is not connected"},
    {-(kWsaBase + 50), "Network is down"},
    {-(kWsaBase + 51), "Network is unreachable"},
    {-(kWsaBase + 65), "No route to host"},
    {-(kWsaBase + 48), "Address already in use"},
    {-(kWsaBase + 49), "Cannot assign requested address"},
};

}  // namespace

std::string ErrorText(int error, size_t capacity) {
  std::vector<char> text(capacity > 0 ? capacity : 1, '\0');
  // A negative answer: FFmpeg has no text for the code and wrote only its number.
  if (av_strerror(error, text.data(), text.size()) < 0) {
    for (const NamedError& named : kNetworkErrors) {
      if (named.error == error) return std::string(named.text).substr(0, text.size() - 1);
    }
  }
  return std::string(text.data());
}

}  // namespace lumeno
