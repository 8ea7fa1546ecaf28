// Fuzz target: the thumbnail decoders. The first byte picks a format whose signature is
// written over the start of the rest (so the fuzzer spends its time inside the decoders,
// not finding magic numbers) or leaves the rest as it is; the picture is then decoded
// from a file, for a box as a thumbnail is or at full size, and reduced.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "html/picture_decode.h"
#include "html/resample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  if (size < 2) return 0;
  const unsigned choice = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto stamp = [&](std::string_view magic) {
    if (bytes.size() < magic.size()) bytes.resize(magic.size(), '\0');
    bytes.replace(0, magic.size(), magic);
  };
  switch (choice % 10) {
    case 1: stamp("BM"); break;
    case 2: stamp("\x0a"); break;                                  // PCX
    case 3: break;                                                 // Targa: no signature
    case 4: stamp(std::string_view("\x01\xda", 2)); break;         // SGI
    case 5: stamp(std::string_view("8BPS\x00", 5)); break;         // PSD and PSB
    case 6: stamp(std::string_view("\x00\x00\x01\x00", 4)); break; // icon
    case 7: stamp(std::string_view("\x19\x91", 2)); break;         // Animator cel
    case 8: stamp(std::string("P") + char('1' + (choice / 10) % 6) + "\n"); break;
    default: break;  // as it is: JPEG, PNG, GIF, TIFF or anything
  }
  const std::string path = fuzz::WriteScratch("fuzz.pic", bytes);
  TDecodeOptions o;
  o.jpegScaleDenom = 1 << ((choice >> 4) & 3);
  o.jpegFast = choice & 0x40;
  o.jpegGrey = choice & 0x80;
  o.matte = RgbColor(10, 20, 30);
  if (choice & 0x20) o.fitWidth = o.fitHeight = 1 + int(choice % 7) * 25;
  TBitmap b;
  if (!DecodePicture(path, o, b)) {
    if (!b.Empty()) __builtin_trap();  // a failure leaves nothing behind
    return 0;
  }
  if (b.Empty() || uint64_t(b.Width()) * uint64_t(b.Height()) > kMaxBitmapPixels) __builtin_trap();
  // Every byte of the bitmap was written or zeroed: read it (the first and last rows of
  // a big one), then make a thumbnail of a small one. (Big ones cost the filter tenths
  // of a second in a plain build, and a hundred times that in this one.)
  const bool small = uint64_t(b.Width()) * uint64_t(b.Height()) <= (uint64_t(1) << 20);
  unsigned sum = 0;
  for (int y = 0; y < b.Height(); y = small || y + 1 == b.Height() ? y + 1 : b.Height() - 1)
    for (size_t x = 0; x < b.Stride(); ++x) sum += b.Row(y)[x];
  if (!small) return 0;
  TBitmap thumb;
  const int tw = b.Width() > 1 ? 1 + int(sum % 97) : 1, th = b.Height() > 1 ? 1 + int(sum % 89) : 1;
  if (!ResampleLanczos3(b, tw, th, thumb) || thumb.Width() != tw || thumb.Height() != th)
    __builtin_trap();
  return 0;
}
