// The size of a picture file as the FFmpeg libraries read it: for the
// formats the engine reads and Qt does not (TIFF, TGA and others), so that
// a picture is judged by its size before the engine decodes it whole.
#pragma once

#include <string>

// False when the libraries are not loaded, cannot open the file or do not
// find the picture's size in it. Only the picture's header is decoded: its
// decoder is stopped where it asks for the picture's memory.
bool LibAVPictureSize(const std::string& APath, int& AWidth, int& AHeight);
