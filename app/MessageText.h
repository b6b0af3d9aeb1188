// Texts for the messages the user reads: a text from outside quoted in a
// message (shortened where a word ends, never inside a word or inside a
// letter with its marks), a long line made short the same way, and the
// message for a recording that fails, in the user's words with the
// libraries' own reason on a line of its own.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// AText in double quotes, shortened to about AMaxCharacters with "..." when
// longer.
std::string QuotedText(const QString& AText, int AMaxCharacters = 40);
// AText cut to at most AMaxCharacters at the end of a word (else of a
// letter with its marks), with "..." after it; AText itself when it is short
// enough.
QString ShortenedText(const QString& AText, int AMaxCharacters);

// "AWhat:" and, on a second line, AReason (the libraries' reason, as
// EngineErrorMeaning reads it from the engine's text), each line shortened
// where a word ends; AWhat alone when there is no reason.
std::string FailureMessage(const std::string& AWhat, const std::string& AReason);

// What a recording's file keeps of it, from AMicroseconds recorded: "its
// first 14 seconds", "its first second", "less than a second".
std::string KeptText(int64_t AMicroseconds);
