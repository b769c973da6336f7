#include "encode/bitstream.h"

#include <memory>

#include "core/attributes.h"

namespace softvexo {
namespace {

class Bitstream final : public ObjectBase {
 public:
  Bitstream(EncodedPicture picture, const Controls& controls)
      : ObjectBase(kTable),
        picture_(std::move(picture)),
        scripted_{controls.FailStatus("GetData"), controls.FailStatus("IsKeyFrame"),
                  controls.FailStatus("GetFrameIndex"), controls.FailStatus("QueryInterface")},
        attributes_(std::make_shared<AttributeStore>()) {
    attributes_->Set(VEXO_ATTRIBUTE_PRESENTATION_TIME, picture_.pts);
    attributes_->Set(VEXO_ATTRIBUTE_DECODING_TIME, picture_.dts);
    attributes_->Set(VEXO_ATTRIBUTE_AVERAGE_QP, picture_.averageQp);
  }

  int32_t QueryInterface(const VexoGuid* iid, VexoObject** out) override {
    if (!iid || !out) return VEXO_STATUS_NULL_POINTER;
    *out = nullptr;
    if (scripted_.query < 0) return scripted_.query;
    if (*iid == VEXO_IID_IATTRIBUTES) {
      *out = NewAttributesObject(attributes_, this);
      return scripted_.query;
    }
    return VEXO_STATUS_NOT_FOUND;
  }

  // The data stay owned by the bitstream.
  int32_t GetData(void** data, uint64_t* size) {
    if (scripted_.data < 0) return scripted_.data;
    if (!data || !size) return VEXO_STATUS_NULL_POINTER;
    *data = picture_.data.data();
    *size = picture_.data.size();
    return scripted_.data;
  }

  int32_t IsKeyFrame(bool* key) {
    if (scripted_.key < 0) return scripted_.key;
    if (!key) return VEXO_STATUS_NULL_POINTER;
    *key = picture_.key;
    return scripted_.key;
  }

  int32_t GetFrameIndex(uint64_t* index) {
    if (scripted_.index < 0) return scripted_.index;
    if (!index) return VEXO_STATUS_NULL_POINTER;
    *index = picture_.frameIndex;
    return scripted_.index;
  }

  static const VexoProc kTable[];

 private:
  struct Scripted {
    int32_t data, key, index, query;
  };
  EncodedPicture picture_;
  const Scripted scripted_;
  std::shared_ptr<AttributeStore> attributes_;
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
  return (new Bitstream(std::move(picture), controls))->Object();
}

}  // namespace softvexo
