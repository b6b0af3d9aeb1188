// What a run wrote, read back through the libraries: the video stream's
// frames (its packets), its size and codec, the time they span, and how many
// of its decoded pictures differ from the picture before them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AVFrame;

struct TWrittenVideo {
  bool Ok = false;
  std::string Error;
  std::string Codec;
  int Width = 0, Height = 0;
  int64_t Frames = 0;
  int64_t Distinct =
      0;              // decoded pictures unlike the one before (WrittenVideo.cpp; the first counts)
  double Seconds = 0; // from the first frame's time stamp to the last one's end
  bool HasAudio = false;
  double Psnr = 0; // dB, of every decoded picture against what it should show; 0 unscored
};

// How far a decoded picture is from what it should show: the sum of the
// squared differences of its samples and how many samples were compared.
struct TPictureError {
  double Squares = 0;
  int64_t Samples = 0;
};
using TPictureScore = std::function<TPictureError(const AVFrame&)>;

// The libraries must be loaded. With AScore, each decoded picture is
// scored and the PSNR of all of them is given.
TWrittenVideo ReadVideoBack(const std::string& AFileName, const TPictureScore& AScore = {});
