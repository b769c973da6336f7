#include "core/controls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/vexo_sdk.h"

namespace softvexo {
namespace {

bool ParseSize(const std::string& value, uint32_t* width, uint32_t* height) {
  unsigned w = 0, h = 0;
  if (std::sscanf(value.c_str(), "%ux%u", &w, &h) != 2) return false;
  *width = w;
  *height = h;
  return true;
}

uint32_t ParseFourcc(const std::string& value) {
  if (value.size() != 4) return 0;
  return VexoFourcc(value[0], value[1], value[2], value[3]);
}

// The controls that take one number or flag: key, field.
template <class T>
struct FieldRow {
  const char* key;
  T Controls::*field;
};

const FieldRow<uint32_t> kUnsignedFields[] = {
    {"render_fps", &Controls::renderFps},         {"grab_timeouts", &Controls::grabTimeouts},
    {"encoder_delay", &Controls::encoderDelay},   {"encoder_threads", &Controls::encoderThreads},
    {"display_fps", &Controls::displayFps},       {"output_devices", &Controls::outputDevices},
    {"input_devices", &Controls::inputDevices},
};

const FieldRow<int32_t> kSignedFields[] = {
    {"grab_timeout_status", &Controls::grabTimeoutStatus}, {"default_output", &Controls::defaultOutput},
    {"default_input", &Controls::defaultInput},           {"device_text_length", &Controls::deviceTextLength},
    {"statistic_types", &Controls::statisticTypes},
};

// "1" sets them; anything else clears them.
const FieldRow<bool> kFlagFields[] = {
    {"default_query_fails", &Controls::defaultQueryFails},
    {"null_device_text", &Controls::nullDeviceText},
    {"unknown_statistic", &Controls::unknownStatisticType},
};

// `value` into the field of `rows` named `key`: whether one is.
template <class T, size_t N, class Parse>
bool SetField(const FieldRow<T> (&rows)[N], Controls& c, const std::string& key, const Parse& parse) {
  for (const FieldRow<T>& row : rows) {
    if (key != row.key) continue;
    c.*row.field = parse();
    return true;
  }
  return false;
}

// fail=Op:s[@n],Op:s[@n],...: items without a colon are passed over.
void AddFailures(Controls& c, const std::string& value) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::string item = value.substr(start, end - start);
    size_t colon = item.find(':');
    if (colon != std::string::npos) {
      char* rest = nullptr;
      Controls::Failure& failure = c.failures.emplace_back();
      failure.operation = item.substr(0, colon);
      failure.status = static_cast<int32_t>(std::strtol(item.c_str() + colon + 1, &rest, 10));
      if (rest && *rest == '@') failure.after = std::strtoull(rest + 1, nullptr, 10);
    }
    start = end + 1;
  }
}

void Apply(Controls& c, const std::string& key, const std::string& value) {
  auto u32 = [&] { return static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10)); };
  auto i32 = [&] { return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); };
  auto flag = [&] { return value == "1"; };
  if (SetField(kUnsignedFields, c, key, u32) || SetField(kSignedFields, c, key, i32) ||
      SetField(kFlagFields, c, key, flag))
    return;
  if (key == "version") {
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(value.c_str(), "%u.%u.%u", &major, &minor, &patch) == 3) {
      c.versionMajor = major;
      c.versionMinor = static_cast<uint16_t>(minor);
      c.versionPatch = static_cast<uint16_t>(patch);
    }
  } else if (key == "target_size") {
    ParseSize(value, &c.targetWidth, &c.targetHeight);
  } else if (key == "target_format") {
    c.targetFourcc = ParseFourcc(value);
  } else if (key == "resize_at") {
    c.resizeAtFrame = std::strtoull(value.c_str(), nullptr, 10);
  } else if (key == "resize_to") {
    ParseSize(value, &c.resizeWidth, &c.resizeHeight);
  } else if (key == "device_text_char") {
    c.deviceTextChar = value;
  } else if (key == "video") {
    if (value == "synthetic") c.videoSource = Controls::Source::Synthetic;
    if (value == "x11") c.videoSource = Controls::Source::Real;
  } else if (key == "audio") {
    if (value == "synthetic") c.audioSource = Controls::Source::Synthetic;
    if (value == "pulse") c.audioSource = Controls::Source::Real;
  } else if (key == "fail") {
    AddFailures(c, value);
  }
}

}  // namespace

int32_t Controls::FailStatus(const char* operation) const {
  int32_t status = 0;
  for (const Failure& f : failures) {
    if (f.operation != operation) continue;
    const uint64_t call = f.calls.Next();
    if (status == 0 && call >= f.after) status = f.status;
  }
  return status;
}

Controls ParseControls(const std::string& text) {
  Controls c;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) Apply(c, pair.substr(0, eq), pair.substr(eq + 1));
    start = end + 1;
  }
  return c;
}

}  // namespace softvexo
