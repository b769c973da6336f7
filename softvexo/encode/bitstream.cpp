#include "encode/bitstream.h"

#include "core/attributes.h"

namespace softvexo {
namespace {

class Bitstream final : public AttributedObject {
 public:
  Bitstream(EncodedPicture picture, const Controls& controls)
      : AttributedObject(kTable, controls), picture_(std::move(picture)) {
    attributes_->Set(VEXO_ATTRIBUTE_PRESENTATION_TIME, picture_.pts);
    attributes_->Set(VEXO_ATTRIBUTE_DECODING_TIME, picture_.dts);
    attributes_->Set(VEXO_ATTRIBUTE_AVERAGE_QP, picture_.averageQp);
  }

  // The data stay owned by the bitstream.
  [[nodiscard]] int32_t GetData(void** data, uint64_t* size) {
    const int32_t scripted = controls_.FailStatus("GetData");
    if (scripted < 0) return scripted;
    if (!data || !size) return VEXO_STATUS_NULL_POINTER;
    *data = picture_.data.data();
    *size = picture_.data.size();
    return scripted;
  }

  [[nodiscard]] int32_t IsKeyFrame(bool* key) {
    const int32_t scripted = controls_.FailStatus("IsKeyFrame");
    if (scripted < 0) return scripted;
    if (!key) return VEXO_STATUS_NULL_POINTER;
    *key = picture_.key;
    return scripted;
  }

  [[nodiscard]] int32_t GetFrameIndex(uint64_t* index) {
    const int32_t scripted = controls_.FailStatus("GetFrameIndex");
    if (scripted < 0) return scripted;
    if (!index) return VEXO_STATUS_NULL_POINTER;
    *index = picture_.frameIndex;
    return scripted;
  }

  static const VexoProc kTable[];

 private:
  EncodedPicture picture_;
};

const VexoProc Bitstream::kTable[] = {
    SV_UNKNOWN_ENTRIES(Bitstream),
    SV_ENTRY(Bitstream::GetData),        // 3
    SV_ENTRY(Bitstream::IsKeyFrame),     // 4
    SV_ENTRY(Bitstream::GetFrameIndex),  // 5
};
static_assert(std::size(Bitstream::kTable) == vexo::BitstreamService::kEntries);

}  // namespace

VexoObject* NewBitstream(EncodedPicture picture, const Controls& controls) {
  return NewObject<Bitstream>(std::move(picture), controls);
}

}  // namespace softvexo
