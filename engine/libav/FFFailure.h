// The facts of a failure, kept beside its text: what failed, the libraries'
// result code and what it failed on. The engine sets them where the failure
// happens, with the code in hand, so that a host words its own message from
// them and never has to take the engine's text apart; the text stays as it
// is, for callers that show it and for the log.
#pragma once

#include <string>
#include <utility>

enum class TFailureKind {
  None,          // nothing failed
  Other,         // a failure of none of the kinds below (an option, an encoder...)
  OpeningInput,  // an input (a file or a device) could not be opened
  OpeningOutput, // an output file could not be made or opened
  Reading,       // an input failed while it was read (a device that stopped)
  Writing,       // an output file could not be written: its header, a packet or its trailer
  FilterGraph,   // a filter graph could not be parsed or configured
  // A recording's disk filled up: it was stopped there, and its end was
  // written into the room set aside for it; the file plays to that moment.
  DiskFilled,
};

struct TFailure {
  TFailure() = default;
  TFailure(TFailureKind AKind, int ACode = 0, std::string ASubject = {}, std::string ACause = {})
      : Kind(AKind), Code(ACode), Subject(std::move(ASubject)), Cause(std::move(ACause)) {}

  TFailureKind Kind = TFailureKind::None;
  // The libraries' result code (a negative AVERROR); 0 when there was none.
  int Code = 0;
  // What failed: the input's or output's name as the host gave it, or the
  // filter graph's description.
  std::string Subject;
  // The libraries' own first line on it, when they logged one (the value a
  // device refuses, a picture's fault); the nearest to the cause.
  std::string Cause;

  // The system's error number when the code is one (ENOSPC: the disk is
  // full), else 0.
  int SystemError() const;
  // The libraries' reason in their own words: the cause they logged, else
  // the text of the code without the details after " / "; empty when
  // neither is known.
  std::string Reason() const;
};
