// Texts for the messages the user reads: a text from outside quoted in a
// message (shortened where a word ends, never inside a word or inside a
// letter with its marks), and a long line made short the same way.
#pragma once

#include <QString>

#include <string>

// AText in double quotes, shortened to about AMaxCharacters with "..." when
// longer.
std::string QuotedText(const QString& AText, int AMaxCharacters = 40);
// AText cut to at most AMaxCharacters at the end of a word (else of a
// letter with its marks), with "..." after it; AText itself when it is short
// enough.
QString ShortenedText(const QString& AText, int AMaxCharacters);
