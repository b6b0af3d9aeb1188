// The skin file container: a ZIP-like archive that starts "SK", carries no
// archive comment and holds one Deflate member (optionally encrypted with the
// traditional PKWARE cipher). UnzipSkinMember finds a member by name and
// extracts it to memory; a member kept without compression is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Random access to the archive's bytes: a file or a block of memory.
class TSkinSource {
public:
  virtual ~TSkinSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to ACount bytes at AOffset; answers how many it read.
  virtual size_t ReadAt(uint64_t AOffset, uint8_t* ABuffer, size_t ACount) const = 0;
};

// An open file; Open answers null when the file cannot be opened.
class TSkinFileSource : public TSkinSource {
public:
  static std::unique_ptr<TSkinFileSource> Open(const std::string& AFileName);
  ~TSkinFileSource() override;
  TSkinFileSource(const TSkinFileSource&) = delete;
  TSkinFileSource& operator=(const TSkinFileSource&) = delete;
  uint64_t Size() const override { return FSize; }
  size_t ReadAt(uint64_t AOffset, uint8_t* ABuffer, size_t ACount) const override;

private:
  TSkinFileSource(int AFd, uint64_t ASize) : FFd(AFd), FSize(ASize) {}
  int FFd;
  uint64_t FSize;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class TSkinMemorySource : public TSkinSource {
public:
  explicit TSkinMemorySource(std::span<const uint8_t> ABytes) : FBytes(ABytes) {}
  uint64_t Size() const override { return FBytes.size(); }
  size_t ReadAt(uint64_t AOffset, uint8_t* ABuffer, size_t ACount) const override;

private:
  std::span<const uint8_t> FBytes;
};

// The most bytes a member may claim to hold; a claim beyond it is refused
// (UnzipBadMember) before anything is inflated. A skin's pictures are small:
// the main window's whole skin inflates to 130,491 bytes.
constexpr uint32_t SkinMemberSizeLimit = 16u << 20;

// Results of UnzipSkinMember.
constexpr int UnzipOk = 0;        // the member was extracted
constexpr int UnzipFailed = 1;    // no archive, not a skin archive, no such member
constexpr int UnzipBadMember = 2; // password missing or wrong, the data does not decode
                                  // to the directory's uncompressed size or does not
                                  // match its CRC-32, or that size is beyond
                                  // SkinMemberSizeLimit

// Why a member came out as UnzipBadMember, when it is not the generic
// "wrong or missing password, damaged data, or more than 16 MiB".
inline constexpr const char* UnzipCrcMismatch =
    "its data does not match its CRC-32 (damaged data, or a wrong password)";

// Extracts the member whose name equals AMemberName (letter case ignored;
// the first match wins) into AOutput, and checks it against its CRC-32: a
// member read with a wrong password that passes the one check byte (one in
// 256 do), or whose data is damaged, is refused. AOutput is left empty
// unless the result is UnzipOk; AReason, when given, is set to a reason
// above or left empty.
int UnzipSkinMember(const TSkinSource& AArchive, const std::string& AMemberName,
                    std::vector<uint8_t>& AOutput, const std::string& APassword,
                    std::string* AReason = nullptr);
int UnzipSkinMember(const std::string& AArchiveFileName, const std::string& AMemberName,
                    std::vector<uint8_t>& AOutput, const std::string& APassword,
                    std::string* AReason = nullptr);
