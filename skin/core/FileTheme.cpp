// File themes, the file search beside the program and the stored skin's
// round trip through an exclusive temporary file.
#include "FileTheme.h"

#include "SkinDraw.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives true only for a name that exists and is a regular file; an empty name gives false without
// calling stat, and so do directories and names that stat cannot reach.
bool FileExists(const std::string& AName) {
  struct stat st {};
  return !AName.empty() && ::stat(AName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A new GUID in its braced text form.
std::string NewGuidText() {
  // Each call to the device gives 32 bits, so four calls fill the 16 bytes, lowest byte first
  // within each value.
  std::random_device device;
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const uint32_t value = device();
    for (int k = 0; k < 4; ++k)
      bytes[i + k] = static_cast<uint8_t>(value >> (8 * k));
  }
  // Setting the version nibble to 4 and the top variant bits to 10 marks the bytes as a random
  // (version 4) UUID.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  // The braced form is 38 characters, so with its terminator it fits in 40.
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// A skin file of our own in the temporary folder, created exclusively and
// removed when this goes.
class TTemporarySkinFile {
public:
  // Bounds both how many GUIDs are tried and how many numbered names each GUID gets, so
  // construction makes at most 64 × 64 open calls.
  static constexpr int MaxTries = 64;

  explicit TTemporarySkinFile(std::span<const uint8_t> ABytes) {
    std::error_code error;
    // When the system's temporary folder cannot be found, or comes back empty, "/tmp" is used; a
    // trailing slash is then added so the file name can be appended directly.
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    // Stops at the first file written. An open that fails for any reason other than an existing
    // name leaves the inner loop, and a fresh GUID is tried.
    for (int attempt = 0; attempt < MaxTries && FName.empty(); ++attempt) {
      const std::string base = folder + NewGuidText();
      // A taken name gets a number between it and its extension.
      for (int number = 0; number < MaxTries; ++number) {
        // Number 0 adds nothing, so the first name is "{GUID}.ksk"; number 3 gives "{GUID}3.ksk".
        const std::string name = base + (number ? std::to_string(number) : "") + ".ksk";
        // O_EXCL makes the open fail when the name already exists, so a file that is not ours is
        // never opened or overwritten; mode 0600 limits it to its owner.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
          if (errno == EEXIST) continue;
          break;
        }
        // The descriptor is closed even when writing failed. A file whose write or close failed is
        // unlinked, and the break moves on to a new GUID.
        const bool written = WriteAll(fd, ABytes);
        const bool closed = ::close(fd) == 0;
        if (written && closed)
          FName = name;
        else
          ::unlink(name.c_str());
        break;
      }
    }
  }
  // Only a name that was actually written is removed. Copying is deleted so that two objects never
  // unlink the same file.
  ~TTemporarySkinFile() {
    if (!FName.empty()) ::unlink(FName.c_str());
  }
  TTemporarySkinFile(const TTemporarySkinFile&) = delete;
  TTemporarySkinFile& operator=(const TTemporarySkinFile&) = delete;

  // Empty when no file could be written.
  const std::string& Name() const { return FName; }

private:
  // Partial writes continue from where they stopped, and an interrupted write is retried. A write
  // of zero bytes counts as failure, so the loop cannot spin forever.
  static bool WriteAll(int AFd, std::span<const uint8_t> ABytes) {
    size_t done = 0;
    while (done < ABytes.size()) {
      const ssize_t n = ::write(AFd, ABytes.data() + done, ABytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  std::string FName;
};

} // namespace

// Follows the /proc/self/exe link; when it cannot be read the result is empty, and callers then
// look for "/name".
std::string RunningProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

TSkinLoadResult TkivFileThemeMgr::LoadFile(const std::string& AFileName,
                                           const std::string& APassword) {
  // The existence check comes before the reset, so a missing file keeps the current reader. Any
  // later failure ends with no reader at all.
  if (!FileExists(AFileName)) return {false, "Skin file not found: " + AFileName};
  // The old reader is dropped first, so a constructor that throws leaves FReader empty.
  FReader.reset();
  std::string reason;
  try {
    FReader = std::make_unique<Tsk2SkinFileReader>(AFileName, APassword);
    // A reader that is not ready gives the generic message, or adds its own reason when it has
    // one.
    if (!FReader->Ready())
      reason = FReader->NotReadyReason().empty()
                   ? SkinNotExtracted
                   : SkinNotExtractedBecause + FReader->NotReadyReason();
  } catch (const std::bad_alloc&) {
    reason = SkinOutOfMemory;
  } catch (const std::exception& AError) {
    reason = AError.what();
  } catch (...) {
    reason = SkinReadFailure;
  }
  // Success means only that no step set a reason.
  if (reason.empty()) return {true, ""};
  FReader.reset();
  return {false, reason};
}

const TBitmap* TkivFileThemeMgr::GetBitmap(uint8_t AIndex) const {
  return FReader ? FReader->GetBitmap(SkinKeyName(TkivSkinGroup::Bitmap, AIndex)) : nullptr;
}

int TkivFileThemeMgr::GetBool(uint8_t AIndex) const {
  return FReader ? FReader->GetBool(SkinKeyName(TkivSkinGroup::Boolean, AIndex)) : 0;
}

TColor TkivFileThemeMgr::GetColor(uint8_t AIndex) const {
  // Colours are stored as integers in the skin and read with GetInt.
  return FReader ? FReader->GetInt(SkinKeyName(TkivSkinGroup::Color, AIndex)) : 0;
}

int TkivFileThemeMgr::GetInt(uint8_t AIndex) const {
  return FReader ? FReader->GetInt(SkinKeyName(TkivSkinGroup::Integer, AIndex)) : 0;
}

void TkivFileTheme::SetThemeFile(const std::string& AName) {
  // Tells OnSkinLoaded whether this load replaces a file that had been named before.
  const bool wasEmpty = FThemeFile.empty();
  std::string found;
  if (FileExists(AName)) {
    found = AName;
  } else {
    // Only the file part is tried beside the program, so "/x/y/blue.ksk" is looked for as
    // "<program folder>/blue.ksk".
    const std::string filePart = std::filesystem::path(AName).filename().string();
    const std::string besideProgram = RunningProgramFolder() + "/" + filePart;
    if (!filePart.empty() && FileExists(besideProgram)) found = besideProgram;
  }
  // A name found nowhere leaves the file name, FReady and FLoadError as they were.
  if (found.empty()) return;
  // The found path is stored before loading, even when loading then fails, so a later SetPassword
  // retries this same file.
  FThemeFile = found;
  const TSkinLoadResult loaded = FMgr.LoadFile(found, FPassword);
  FReady = loaded.Ok;
  FLoadError = loaded.Reason;
  if (FReady && OnSkinLoaded) OnSkinLoaded(*this, !wasEmpty);
}

void TkivFileTheme::SetPassword(const std::string& APassword) {
  FPassword = APassword;
  // An empty password is stored but does not reload anything. With no file named, the reload finds
  // nothing and returns.
  if (!APassword.empty()) SetThemeFile(FThemeFile);
}

void TkivFileTheme::GetBitmapFrame(uint8_t AIndex, TBitmap* ADest, int AFrame,
                                   int AFrameCount) const {
  if (!ADest) return;
  const TBitmap* picture = GetBitmap(AIndex);
  if (!picture) {
    ADest->SetSize(0, 0, 32);
  } else if (AFrame != 0 && AFrameCount != 0) {
    CutFrame(*picture, *ADest, AFrameCount, AFrame);
  } else {
    *ADest = *picture;
  }
}

void TkivBuiltInFileTheme::SetThemeFile(const std::string& AName) {
  // The name is recorded even when the base class cannot find the file; SkinData then gives
  // nullopt.
  FStoredThemeFile = AName;
  TkivFileTheme::SetThemeFile(AName);
}

std::optional<std::vector<uint8_t>> TkivBuiltInFileTheme::SkinData() const {
  if (!FileExists(FStoredThemeFile)) return std::nullopt;
  std::ifstream in(FStoredThemeFile, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // A read that ended for any reason other than reaching the end of the file gives nullopt rather
  // than partial bytes.
  if (!in.good() && !in.eof()) return std::nullopt;
  return bytes;
}

void TkivBuiltInFileTheme::SetSkinData(std::span<const uint8_t> ABytes) {
  const TTemporarySkinFile file(ABytes);
  // Calls the base setter, so FStoredThemeFile keeps its value. The temporary file is removed when
  // the function returns, and the base ThemeFile is left naming a deleted file.
  if (!file.Name().empty()) TkivFileTheme::SetThemeFile(file.Name());
}

TkivStyleChoice UsingFileTheme(const TkivFileTheme* ATheme, TkivUIStyle AStyle) {
  if (AStyle != TkivUIStyle::FromThemeFile) return {false, AStyle};
  // A theme that is missing or not ready falls back to DeepBlue even though FromThemeFile was
  // asked for.
  if (ATheme && ATheme->Ready()) return {true, TkivUIStyle::FromThemeFile};
  return {false, TkivUIStyle::DeepBlue};
}

TkivUIStyle GetFormUIStyle(const TkivHostForm* AForm) {
  if (!AForm) return TkivUIStyle::DeepBlue;
  // The first control that gives a style wins; controls that are not skinned frames give nullopt
  // and are passed over.
  for (int i = 0; i < AForm->ControlCount(); ++i)
    if (const std::optional<TkivUIStyle> style = AForm->FrameStyle(i)) return *style;
  return TkivUIStyle::DeepBlue;
}
