#pragma once
// Encoded media for tests: small images (stb_image_write) and audio files (libsndfile), made in
// memory so tests need no binary fixtures.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class ImageFormat { Png, Jpeg, Tga };
// A `width` x `height` RGBA image whose pixel (x, y) is (x, y, x + y, 255), encoded.
std::string EncodeImage(ImageFormat format, int width, int height);

// `frames` frames of a sine wave, `channels` channels at `rate` Hz, as a file of libsndfile format
// `sfFormat` (for example SF_FORMAT_WAV | SF_FORMAT_PCM_16).
std::string EncodeAudio(int sfFormat, int channels, int rate, int frames);
// `frames` frames of silence, written in blocks (long silences need no sample buffer of their length).
std::string EncodeSilence(int sfFormat, int channels, int rate, int64_t frames);

}  // namespace testing_support
