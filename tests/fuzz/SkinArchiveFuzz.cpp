// Fuzz target: a skin archive from memory through UnzipSkinMember, without a
// password and with one (so that the encrypted path runs too), and what it
// extracts through the reader's entry chain, as loading a skin file does.
#include "Exception.h"
#include "SkinArchive.h"
#include "SkinFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const TSkinMemorySource source({AData, ASize});
  std::vector<uint8_t> member;
  for (const char* password : {"", "pw"}) {
    const int result = UnzipSkinMember(source, "SKINDATA.SK2", member, password);
    if (result < 0 || result > 2 || (result != 0 && !member.empty())) std::abort();
    if (result != UnzipOk) continue;
    Tsk2SkinFileReader reader;
    try {
      reader.LoadMember(member);
    } catch (const Exception&) {
      if (reader.Ready()) std::abort();
    }
  }
  return 0;
}
