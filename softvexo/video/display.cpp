#include "video/display.h"

#include <memory>
#include <vector>

#include "core/attributes.h"
#include "core/factory.h"
#include "video/video_source.h"

namespace softvexo {
namespace {

bool DescribeDisplay(const Controls& controls, uint32_t number, DisplayInfo* info) {
  struct Shape {
    uint32_t id, width, height;
    const char* name;
  };
  static const Shape kDisplays[] = {
      {101, 1920, 1080, "Soft Display 1"},
      {102, 1280, 720, "Soft Display 2"},
  };
  if (number < 1 || number > std::size(kDisplays)) return false;
  const Shape& shape = kDisplays[number - 1];
  info->number = number;
  info->id = shape.id;
  info->width = shape.width;
  info->height = shape.height;
  info->refreshRate = controls.displayFps;
  info->primary = number == 1;
  info->name = shape.name;
  return true;
}

class Display final : public AttributedObject {
 public:
  Display(DisplayInfo info, const Controls& controls) : AttributedObject(kTable, controls), info_(std::move(info)) {
    attributes_->Set(kDisplayWidthKey, info_.width);
    attributes_->Set(kDisplayHeightKey, info_.height);
    attributes_->Set(kDisplayIdKey, info_.id);
    attributes_->Set(kDisplayNumberKey, info_.number);
    attributes_->Set(kDisplayRefreshRateKey, info_.refreshRate);
    attributes_->Set(kDisplayPrimaryKey, info_.primary);
    attributes_->Set(kDisplayNameKey, info_.name);
  }

  const DisplayInfo& info() const { return info_; }

  // A display's capture is a desktop capture; CaptureFrameInit still names
  // the display.
  [[nodiscard]] int32_t CreateCapture(VexoObject** capture) {
    if (!capture) return VEXO_STATUS_NULL_POINTER;
    *capture = nullptr;
    const int32_t scripted = controls_.FailStatus("CreateCapture");
    if (scripted < 0) return scripted;
    const int32_t status = CreateDesktopCapture(ReadControls(), capture);
    return status ? status : scripted;
  }

  static const VexoProc kTable[];

 private:
  DisplayInfo info_;
};

const VexoProc Display::kTable[] = {
    SV_UNKNOWN_ENTRIES(Display),
    SV_ENTRY(Display::CreateCapture),  // 3
};
static_assert(std::size(Display::kTable) == vexo::DisplayService::kEntries);

class DisplayEnumerator final : public ScriptedObject {
 public:
  explicit DisplayEnumerator(const Controls& controls)
      : ScriptedObject(kTable, controls, &VEXO_IID_DISPLAY_ENUMERATOR) {}

  // `sequence` is 0-based: 0 is display number 1.
  [[nodiscard]] int32_t GetDisplayBySequence(uint32_t sequence, VexoObject** display) {
    return Open("GetDisplayBySequence", display, [&](const DisplayInfo& info) { return info.number - 1 == sequence; });
  }

  [[nodiscard]] int32_t GetDisplayById(uint32_t id, VexoObject** display) {
    return Open("GetDisplayById", display, [&](const DisplayInfo& info) { return info.id == id; });
  }

  static const VexoProc kTable[];

 private:
  // A new Display object of the first display that `matches`. The controls
  // are read afresh: this creates an object.
  template <class Match>
  [[nodiscard]] int32_t Open(const char* operation, VexoObject** display, const Match& matches) {
    if (!display) return VEXO_STATUS_NULL_POINTER;
    *display = nullptr;
    Controls controls = ReadControls();
    const int32_t scripted = controls.FailStatus(operation);
    if (scripted < 0) return scripted;
    const VideoSource source = OpenVideoSource(controls);
    if (source.status) return source.status;
    DisplayInfo info;
    if (source.screen) {
      const std::vector<X11Monitor> monitors = source.screen->Monitors();
      for (size_t i = 0; i < monitors.size(); ++i) {
        const X11Monitor& m = monitors[i];
        info.number = uint32_t(i + 1);
        info.id = m.id;
        info.width = m.width;
        info.height = m.height;
        info.refreshRate = controls.displayFps;
        info.primary = m.primary;
        info.name = m.name;
        info.x = m.x;
        info.y = m.y;
        info.screen = source.screen;
        if (matches(info)) {
          *display = NewObject<Display>(std::move(info), controls);
          return scripted;
        }
      }
      return VEXO_STATUS_NOT_FOUND;
    }
    for (uint32_t number = 1; DescribeDisplay(controls, number, &info); ++number) {
      if (matches(info)) {
        *display = NewObject<Display>(std::move(info), controls);
        return scripted;
      }
    }
    return VEXO_STATUS_NOT_FOUND;
  }
};

const VexoProc DisplayEnumerator::kTable[] = {
    SV_UNKNOWN_ENTRIES(DisplayEnumerator),
    SV_ENTRY(DisplayEnumerator::GetDisplayBySequence),  // 3
    SV_ENTRY(DisplayEnumerator::GetDisplayById),        // 4
};
static_assert(std::size(DisplayEnumerator::kTable) == vexo::DisplayEnumeratorService::kEntries);

}  // namespace

const DisplayInfo* DisplayOf(VexoObject* object) {
  const Display* display = ObjectOf<Display>(object);
  return display ? &display->info() : nullptr;
}

[[nodiscard]] int32_t CreateDisplayEnumerator(const Controls& controls, VexoObject** out) {
  *out = NewObject<DisplayEnumerator>(controls);
  return VEXO_STATUS_OK;
}

}  // namespace softvexo
