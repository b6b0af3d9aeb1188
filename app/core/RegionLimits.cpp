// The region's limits (see RegionLimits.h).
#include "RegionLimits.h"

#include "IniFile.h"

#include <algorithm>
#include <climits>

namespace {

// A text from the settings may be anything: it is shown cut, not inside a letter.
std::string Shown(const std::string& AText) {
  constexpr size_t kShown = 40;
  if (AText.size() <= kShown) return AText;
  size_t cut = kShown;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back until AText[cut]
  // starts one and the kept prefix ends on a whole character; a text of only continuation bytes
  // keeps nothing but the dots.
  while (cut > 0 && (static_cast<unsigned char>(AText[cut]) & 0xC0) == 0x80)
    --cut;
  return AText.substr(0, cut) + "...";
}

bool AllDigits(const std::string& AText) {
  // A sign is allowed only as the first character, and at least one digit must follow it, so ""
  // and "-" give false.
  const size_t start = !AText.empty() && (AText[0] == '-' || AText[0] == '+') ? 1 : 0;
  return AText.size() > start &&
         std::all_of(AText.begin() + static_cast<std::ptrdiff_t>(start), AText.end(),
                     [](char C) { return C >= '0' && C <= '9'; });
}

std::string PlaceRefusal(const TRecorderControls& AControls, const std::string& ALabel) {
  int left = 0, top = 0;
  const bool numbers = TryCoordinate(AControls.Left, left) && TryCoordinate(AControls.Top, top);
  const bool known = AControls.ScreenWidth > 0 && AControls.ScreenHeight > 0;
  // A place passes when both coordinates are integers from 0 and, where the screen's size is
  // known, below it: left 1920 on a 1920-wide screen is refused, since the last column is 1919.
  if (numbers && left >= 0 && top >= 0 &&
      (!known || (left < AControls.ScreenWidth && top < AControls.ScreenHeight)))
    return {};
  const std::string shown =
      QuotedField(ALabel) + " is " + Shown(AControls.Left) + "," + Shown(AControls.Top) + ": ";
  if (!known) return shown + "the left and the top must be whole numbers from 0.";
  return shown + "the region must start on the " + std::to_string(AControls.ScreenWidth) + "x" +
         std::to_string(AControls.ScreenHeight) + " screen, at a left from 0 to " +
         std::to_string(AControls.ScreenWidth - 1) + " and a top from 0 to " +
         std::to_string(AControls.ScreenHeight - 1) + ".";
}

std::string SizeRefusal(const TRecorderControls& AControls, const std::string& ALabel) {
  const TContainer& container = ContainerAt(AControls.FormatIndex);
  const int most = MaxRecordedSize(container);
  int width = 0, height = 0;
  // Recorded made even, as the option strings make it.
  auto fits = [&](int ASize) { return ASize / 2 * 2 >= kMinRecordedSize && ASize / 2 * 2 <= most; };
  // Unlike the coordinates, an empty width or height is refused here, since TryStrToInt alone
  // reads them.
  if (TryStrToInt(AControls.Width, width) && TryStrToInt(AControls.Height, height) && fits(width) &&
      fits(height))
    return {};
  return QuotedField(ALabel) + " is " + Shown(AControls.Width) + "x" + Shown(AControls.Height) +
         ": " + container.Item + " recordings are from " + std::to_string(kMinRecordedSize) + "x" +
         std::to_string(kMinRecordedSize) + " to " + std::to_string(most) + "x" +
         std::to_string(most) + " pixels.";
}

} // namespace

int MaxRecordedSize(const TContainer& AContainer) {
  return std::string(AContainer.Item) == "mp4" ? 8190 : 16254;
}

std::string RegionRefusal(const TRecorderControls& AControls, const std::string& APlaceLabel,
                          const std::string& ASizeLabel) {
  // The place is checked before the size, so a refusal names one fault at a time; empty means the
  // region is taken.
  if (std::string refusal = PlaceRefusal(AControls, APlaceLabel); !refusal.empty()) return refusal;
  return SizeRefusal(AControls, ASizeLabel);
}

std::string RegionFieldRefusal(const std::string& ALabel, const char* APart,
                               const std::string& AText, bool AEmptyIsZero) {
  int value = 0;
  // An empty text passes only when AEmptyIsZero, as for a coordinate the device reads as 0.
  if (TryStrToInt(AText, value) || (AEmptyIsZero && TrimBlanks(AText).empty())) return {};
  const std::string field = QuotedField(ALabel) + " ";
  if (TrimBlanks(AText).empty())
    return field + "holds no " + APart + ": it must be a whole number.";
  // An optional sign and digits that TryStrToInt refused can only lie outside int's range, so the
  // sign picks which bound the message names.
  if (AllDigits(TrimBlanks(AText))) {
    const bool negative = TrimBlanks(AText)[0] == '-';
    return field + "holds " + Shown(AText) + " as its " + APart + ", " +
           (negative ? "less than the " + std::to_string(INT_MIN)
                     : "more than the " + std::to_string(INT_MAX)) +
           " the recorder can take.";
  }
  return field + "holds \"" + Shown(AText) + "\" as its " + APart + ", which is no whole number.";
}

std::string QuotedField(const std::string& ACaption) {
  std::string name(1, '"');
  for (const char c : ACaption)
    if (c != '&') name += c;
  // The caption's trailing colons and blanks are dropped (an '&' anywhere is removed above):
  // "&Left, top: " gives "Left, top" in quotes.
  while (name.size() > 1 && (name.back() == ':' || name.back() == ' '))
    name.pop_back();
  name += '"';
  return name;
}
