#include "output/recording_cut.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumeno {

namespace {

constexpr size_t kBoxHeaderBytes = 8;
constexpr size_t kLargeBoxHeaderBytes = 16;

constexpr size_t kFlvHeaderBytes = 9;  // "FLV", version, flags, header size
constexpr size_t kFlvTagHeaderBytes = 11;
constexpr size_t kFlvTagSizeBytes = 4;  // PreviousTagSize
constexpr unsigned char kFlvAudio = 8;
constexpr unsigned char kFlvVideo = 9;
constexpr unsigned char kFlvScript = 18;

uint64_t BigEndian(const unsigned char* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

bool PrintableType(const unsigned char* type) {
  for (size_t i = 0; i < 4; ++i) {
    if (type[i] < 0x20 || type[i] > 0x7e) return false;
  }
  return true;
}

bool TypeIs(const unsigned char* type, const char* name) {
  return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

uint64_t PlayableMp4Length(uint64_t fileSize, const ReadAt& read) {
  uint64_t kept = 0;
  uint64_t position = 0;
  bool indexPending = false;  // a moof waits for its mdat
  while (fileSize - position >= kBoxHeaderBytes) {
    unsigned char header[kLargeBoxHeaderBytes];
    if (!read(position, header, kBoxHeaderBytes)) break;
    const unsigned char* type = header + 4;
    uint64_t boxSize = BigEndian(header, 4);
    uint64_t headerSize = kBoxHeaderBytes;
    if (boxSize == 1) {
      headerSize = kLargeBoxHeaderBytes;
      if (fileSize - position < headerSize || !read(position + kBoxHeaderBytes, header + kBoxHeaderBytes, 8)) break;
      boxSize = BigEndian(header + kBoxHeaderBytes, 8);
    }
    if (boxSize < headerSize || boxSize > fileSize - position || !PrintableType(type)) break;
    const uint64_t end = position + boxSize;
    if (TypeIs(type, "moof")) {
      if (indexPending) break;  // an index without samples
      indexPending = true;
    } else if (TypeIs(type, "mdat")) {
      indexPending = false;
      kept = end;
    } else {
      if (indexPending) break;
      kept = end;
    }
    position = end;
  }
  return kept;
}

uint64_t PlayableFlvLength(uint64_t fileSize, const ReadAt& read) {
  unsigned char header[kFlvHeaderBytes];
  if (fileSize < kFlvHeaderBytes || !read(0, header, kFlvHeaderBytes)) return 0;
  if (header[0] != 'F' || header[1] != 'L' || header[2] != 'V') return 0;
  const uint64_t headerSize = BigEndian(header + 5, 4);
  if (headerSize < kFlvHeaderBytes || headerSize > fileSize || fileSize - headerSize < kFlvTagSizeBytes) return 0;
  uint64_t position = headerSize + kFlvTagSizeBytes;  // past PreviousTagSize0
  while (fileSize - position >= kFlvTagHeaderBytes + kFlvTagSizeBytes) {
    unsigned char tag[kFlvTagHeaderBytes];
    if (!read(position, tag, kFlvTagHeaderBytes)) break;
    const unsigned char type = tag[0];  // with the reserved bits and the filter flag, which are 0 here
    if (type != kFlvAudio && type != kFlvVideo && type != kFlvScript) break;
    const uint64_t tagSize = kFlvTagHeaderBytes + BigEndian(tag + 1, 3);
    if (tagSize + kFlvTagSizeBytes > fileSize - position) break;
    unsigned char previousSize[kFlvTagSizeBytes];
    if (!read(position + tagSize, previousSize, kFlvTagSizeBytes)) break;
    if (BigEndian(previousSize, kFlvTagSizeBytes) != tagSize) break;
    position += tagSize + kFlvTagSizeBytes;
  }
  return position;
}

const char* CompleteUnitName(RecordingContainer container) {
  return container == RecordingContainer::kFlv ? "tag" : "fragment";
}

RecordingCut CutToPlayable(const std::string& path, RecordingContainer container) {
  RecordingCut cut;
  const std::filesystem::path file = Utf8Path(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error) {
    cut.error = error.message();
    return cut;
  }
  if (!std::filesystem::is_regular_file(status)) {
    // A device (a link to one) keeps no file to cut.
    cut.ok = true;
    return cut;
  }
  cut.size = std::filesystem::file_size(file, error);
  if (error) {
    cut.error = error.message();
    return cut;
  }
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      cut.error = "cannot be read";
      return cut;
    }
    const ReadAt read = [&in](uint64_t offset, unsigned char* out, size_t bytes) {
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(bytes));
      return static_cast<bool>(in);
    };
    cut.kept = container == RecordingContainer::kFlv ? PlayableFlvLength(cut.size, read)
                                                     : PlayableMp4Length(cut.size, read);
  }
  if (cut.kept < cut.size) {
    std::filesystem::resize_file(file, cut.kept, error);
    if (error) {
      cut.error = error.message();
      return cut;
    }
  }
  cut.ok = true;
  return cut;
}

}  // namespace lumeno
