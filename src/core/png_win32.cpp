// PNG through the Windows Imaging Component. The header is read here first,
// as the libspng build does, so that a picture too large or a decompression
// bomb is refused before WIC allocates anything for it.
#include <initguid.h>  // the WIC GUIDs, defined here rather than taken from a library
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/png.h"
#include "core/png_header.h"

namespace velistra {

namespace {

// COM for the length of one call, released after every object of the call
// (declared first). A thread that runs COM single-threaded already
// (RPC_E_CHANGED_MODE) serves as it is: the imaging factory works in either
// model. Not kept per thread: mingw-w64 frees a thread_local's storage before
// its destructor runs.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    // Only a successful start is balanced, S_FALSE (already started) included; after
    // RPC_E_CHANGED_MODE there is nothing to undo.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

// Owns one COM reference and can be moved but not copied, so each reference is released once.
template <class T>
class Com {
 public:
  Com() = default;
  Com(Com&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_) p_->Release();
  }
  // For out-parameters. It does not release what is already held, so use it on an empty pointer
  // only.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The cast to unsigned makes a failure code print as its eight hex digits, such as 0x80070057.
Error wic_error(const char* what, HRESULT hr) {
  return Error(fmt::format("{} failed (HRESULT 0x{:08X})", what, static_cast<std::uint32_t>(hr)));
}

// Takes the scope to check that COM is usable; the factory it returns must be released before that
// scope ends.
Result<Com<IWICImagingFactory>> factory_or_error(const ComScope& com) {
  if (!com.usable()) return fail("COM could not be initialised");
  Com<IWICImagingFactory> factory;
  const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return std::unexpected(wic_error("creating the imaging factory", hr));
  return factory;
}

struct Ihdr {
  std::uint32_t width = 0, height = 0;
  std::uint8_t bit_depth = 0, color_type = 0, interlace = 0;
};

// The header chunk as libspng checks it, with its texts.
Result<Ihdr> read_ihdr(std::span<const std::uint8_t> bytes) {
  // After the 8-byte signature come a 4-byte length, a 4-byte type, 13 bytes of data and a 4-byte
  // checksum, so the input must have at least 33 bytes. The checksum has to be present but is not
  // compared here.
  constexpr std::size_t at = sizeof png_header::kSignature;
  if (bytes.size() < at + 8) return fail("end of stream");
  if (std::memcmp(bytes.data() + at + 4, "IHDR", 4) != 0) return fail("missing IHDR chunk");
  if (png_header::be32(bytes.data() + at) != 13) return fail("invalid IHDR chunk size");
  if (bytes.size() < at + 8 + 13 + 4) return fail("end of stream");
  const std::uint8_t* d = bytes.data() + at + 8;
  Ihdr h;
  h.width = png_header::be32(d);
  h.height = png_header::be32(d + 4);
  h.bit_depth = d[8];
  h.color_type = d[9];
  h.interlace = d[12];
  // PNG sizes stop at 2^31 - 1. Going beyond that gets a different text from merely exceeding our
  // own side limit below.
  if (h.width == 0 || h.width > 0x7FFFFFFFu) return fail("invalid image width");
  if (h.height == 0 || h.height > 0x7FFFFFFFu) return fail("invalid image height");
  if (h.width > kPngMaxSide) return fail("image width exceeds user limit");
  if (h.height > kPngMaxSide) return fail("image height exceeds user limit");
  const std::uint8_t b = h.bit_depth;
  bool depth_ok = false;
  // PNG allows only certain depths for each colour type: palette indices (3) go up to 8 bits, and
  // the types with several channels (2, 4, 6) take 8 or 16.
  switch (h.color_type) {
    case 0: depth_ok = b == 1 || b == 2 || b == 4 || b == 8 || b == 16; break;
    case 3: depth_ok = b == 1 || b == 2 || b == 4 || b == 8; break;
    case 2:
    case 4:
    case 6: depth_ok = b == 8 || b == 16; break;
    default: return fail("invalid color type");
  }
  if (!depth_ok) return fail("invalid bit depth");
  if (d[10] != 0) return fail("invalid compression method");
  if (d[11] != 0) return fail("invalid filter method");
  if (h.interlace > 1) return fail("invalid interlace method");
  return h;
}

// Sixteen-bit samples, as WIC hands them (little-endian), are cut to their
// high byte as libspng does, which a format converter would round instead.
struct WideLayout {
  const GUID* format;
  unsigned bytes_per_pixel;
  int r, g, b, a;  // sample index of each channel, -1 for none (grey: r only)
};
// In the blue-first formats red is sample 2, so a 48bppBGR pixel has the high byte of its red at
// byte 5. Grey names sample 0 for all three colours.
constexpr WideLayout kWide[] = {
    {&GUID_WICPixelFormat16bppGray, 2, 0, 0, 0, -1}, {&GUID_WICPixelFormat48bppRGB, 6, 0, 1, 2, -1},
    {&GUID_WICPixelFormat48bppBGR, 6, 2, 1, 0, -1},  {&GUID_WICPixelFormat64bppRGBA, 8, 0, 1, 2, 3},
    {&GUID_WICPixelFormat64bppBGRA, 8, 2, 1, 0, 3},
};

// Rows decoded a band at a time, so that a picture whose data ends early
// fails before all of its rows were allocated.
constexpr std::uint32_t kBandRows = 64;

}  // namespace

// Everything the header can settle is checked before COM starts. WIC then decodes band by band,
// and each band is turned into RGBA and appended to the result.
Result<RgbaImage> png_decode_rgba(std::span<const std::uint8_t> bytes, std::uint32_t max_width,
                                  std::uint32_t max_height) {
  if (!png_header::has_signature(bytes)) return fail("The image format could not be determined");
  auto ihdr = read_ihdr(bytes);
  if (!ihdr) return std::unexpected(ihdr.error());
  if (static_cast<std::uint64_t>(ihdr->width) * ihdr->height > kPngMaxPixels)
    return fail("image dimensions exceed the limit");
  if (ihdr->width > max_width || ihdr->height > max_height)
    return fail(fmt::format("image dimensions {}x{} exceed the limit of {}x{}", ihdr->width, ihdr->height, max_width,
                            max_height));
  // For 1000x1000 RGBA at 8 bits, not interlaced, the rows need 1000 * (1 + 4000) = 4001000 bytes,
  // so fewer than 3876 bytes of image data are refused.
  if (png_header::data_too_short(bytes, ihdr->width, ihdr->height, ihdr->color_type, ihdr->bit_depth,
                                 ihdr->interlace != 0))
    return fail("image data is too short for the declared size");
  // The WIC stream takes its length as a DWORD; a longer input would be cut by the cast.
  if (bytes.size() > 0xFFFFFFFFu) return fail("image file is too large");

  const ComScope com;
  auto factory = factory_or_error(com);
  if (!factory) return std::unexpected(factory.error());
  Com<IWICStream> stream;
  HRESULT hr = (*factory)->CreateStream(stream.put());
  // The stream does not copy the data, so `bytes` must stay valid while the decoder is in use.
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (FAILED(hr)) return std::unexpected(wic_error("opening the image data", hr));
  Com<IWICBitmapDecoder> decoder;
  // Prefers Microsoft's decoder, and asks again without a preference if that fails.
  hr = (*factory)->CreateDecoderFromStream(stream.get(), &GUID_VendorMicrosoft, WICDecodeMetadataCacheOnDemand,
                                           decoder.put());
  if (FAILED(hr))
    hr = (*factory)->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
  if (FAILED(hr)) return std::unexpected(wic_error("reading the PNG header", hr));
  Com<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.put());
  if (FAILED(hr)) return std::unexpected(wic_error("reading the picture", hr));
  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return std::unexpected(wic_error("reading the picture's size", hr));
  // The limits above were checked against the header's size, so WIC has to agree with it before
  // its own numbers are used.
  if (width != ihdr->width || height != ihdr->height) return fail("image size differs from its header");
  WICPixelFormatGUID native{};
  hr = frame->GetPixelFormat(&native);
  if (FAILED(hr)) return std::unexpected(wic_error("reading the pixel format", hr));

  // Stays null for pixels that are taken as 8-bit BGRA, either directly or through the converter.
  const WideLayout* wide = nullptr;
  for (const auto& w : kWide)
    if (IsEqualGUID(native, *w.format)) wide = &w;
  // Not an owner: `frame` or `converter` holds the reference, and both outlive the loop.
  IWICBitmapSource* source = frame.get();
  Com<IWICFormatConverter> converter;
  // The 16-bit formats in `kWide` and plain BGRA are read as they are; any other format, such as a
  // palette or 24-bit one, is converted to BGRA.
  if (!wide && !IsEqualGUID(native, GUID_WICPixelFormat32bppBGRA)) {
    hr = (*factory)->CreateFormatConverter(converter.put());
    if (SUCCEEDED(hr))
      hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return std::unexpected(wic_error("converting the pixels", hr));
    source = converter.get();
  }
  const unsigned in_pixel = wide ? wide->bytes_per_pixel : 4;
  const std::size_t in_stride = std::size_t{width} * in_pixel;
  const std::size_t row_bytes = std::size_t{width} * 4;
  // CopyPixels takes the stride and the buffer size as UINT. The widest picture allowed, 32768 at
  // 8 bytes a pixel, makes a band of 16777216 bytes.
  if (in_stride * kBandRows > 0xFFFFFFFFu) return fail("image dimensions exceed the limit");

  RgbaImage image;
  image.width = width;
  image.height = height;
  std::vector<std::uint8_t> band;
  for (std::uint32_t y = 0; y < height; y += kBandRows) {
    // The last band may be shorter: a height of 150 gives bands of 64, 64 and 22 rows.
    const std::uint32_t rows = std::min(kBandRows, height - y);
    band.resize(in_stride * rows);
    // The rectangle is in picture coordinates, while the band buffer starts at the band's own
    // first row.
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    hr = source->CopyPixels(&rect, static_cast<UINT>(in_stride), static_cast<UINT>(band.size()), band.data());
    if (FAILED(hr)) return std::unexpected(wic_error("decoding the pixels", hr));
    const std::size_t at = image.rgba.size();
    image.rgba.resize(at + row_bytes * rows);
    // Taken after the resize, which may move the pixels.
    std::uint8_t* out = image.rgba.data() + at;
    // Neither buffer has padding between rows, so a band can be walked as one run of pixels.
    const std::size_t count = std::size_t{width} * rows;
    if (!wide) {
      for (std::size_t i = 0; i < count; ++i) {
        // WIC delivers blue first, so red and blue trade places.
        out[4 * i] = band[4 * i + 2];
        out[4 * i + 1] = band[4 * i + 1];
        out[4 * i + 2] = band[4 * i];
        out[4 * i + 3] = band[4 * i + 3];
      }
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* px = band.data() + i * wide->bytes_per_pixel;
      // Samples are little-endian, so the high byte is the second one: 0x12FF becomes 0x12, where
      // rounding would give 0x13.
      const auto high = [&](int sample) { return px[2 * sample + 1]; };
      out[4 * i] = high(wide->r);
      out[4 * i + 1] = high(wide->g);
      out[4 * i + 2] = high(wide->b);
      // A format without alpha comes out opaque.
      out[4 * i + 3] = wide->a < 0 ? 255 : high(wide->a);
    }
  }
  return image;
}

// Hands WIC a copy of the pixels, lets it encode into a memory stream, and copies the finished PNG
// out of that stream.
Result<std::vector<std::uint8_t>> png_encode_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return fail("image has no pixels");
  // Dividing avoids a product that could overflow. For 10x10, 399 bytes give 399 / 4 / 10 = 9 rows
  // and are refused, while 400 give 10. Extra bytes at the end are ignored.
  if (rgba.size() / 4 / width < height) return fail("pixel buffer is shorter than the image");
  // WritePixels takes the stride and the size as UINT. The product is made in 64 bits: 16384x65536
  // would need exactly 2^32 bytes and is refused, one row less passes.
  if (width > 0x7FFFFFFFu / 4 || std::uint64_t{width} * 4 * height > 0xFFFFFFFFu)
    return fail("image dimensions exceed the limit");
  const ComScope com;
  auto factory = factory_or_error(com);
  if (!factory) return std::unexpected(factory.error());
  Com<IStream> stream;
  // TRUE ties the memory block to the stream, which frees it on its last release.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  if (FAILED(hr)) return std::unexpected(wic_error("creating the output", hr));
  Com<IWICBitmapEncoder> encoder;
  hr = (*factory)->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (FAILED(hr)) return std::unexpected(wic_error("creating the PNG encoder", hr));
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  // WIC wants this order: the frame is initialised, then given its size and format, then its
  // pixels. Each step is skipped once one has failed.
  hr = encoder->CreateNewFrame(frame.put(), options.put());
  if (SUCCEEDED(hr)) hr = frame->Initialize(options.get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppRGBA;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (FAILED(hr)) return std::unexpected(wic_error("preparing the PNG frame", hr));
  // The encoder may answer with the format it prefers: the channels are
  // given in its order, or red and blue would swap.
  const std::size_t stride = std::size_t{width} * 4;
  const std::size_t size = stride * height;
  // A copy, because the input is read-only and the channels may have to be swapped in place.
  std::vector<std::uint8_t> pixels(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(size));
  if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
    for (std::size_t i = 0; i < size; i += 4) std::swap(pixels[i], pixels[i + 2]);
  } else if (!IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA)) {
    return fail("the PNG encoder offers no 8-bit RGBA format");
  }
  hr = frame->WritePixels(height, static_cast<UINT>(stride), static_cast<UINT>(size), pixels.data());
  // The frame has to be committed before the encoder, whose commit completes the PNG in the
  // stream.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return std::unexpected(wic_error("encoding the PNG", hr));
  ULARGE_INTEGER end{};
  // The end position is the length of the PNG. Writing left the stream away from its start, so it
  // is rewound before the read.
  hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
  if (FAILED(hr)) return std::unexpected(wic_error("reading the PNG", hr));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(end.QuadPart));
  hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (SUCCEEDED(hr)) hr = stream->Read(out.data(), static_cast<ULONG>(out.size()), &read);
  // A read that brings fewer bytes than the stream's length is a failure too, so a partial PNG is
  // not returned.
  if (FAILED(hr) || read != out.size()) return std::unexpected(wic_error("reading the PNG", hr));
  return out;
}

}  // namespace velistra
