// SPDX-License-Identifier: MIT
#include "winview/pictures.h"

#include <wincodec.h>

#include <algorithm>
#include <cstring>

namespace tzl::winview
{

namespace
{

// Turns BMP and PNG resources into Image pixel arrays and paints such images onto a device
// context. Both loaders fetch the raw bytes through resourceBytes and produce the same layout, top
// row first with alpha in the high byte, so the later steps need not know the source format.
// Failures the loaders detect come back as an empty Image, which makeTransparentFromBottomLeft and
// drawImage accept and ignore. Transparency is kept in the pixels until drawImage blends them with
// the background.
struct ResourceBytes {
    const unsigned char *data = nullptr;
    size_t size = 0;
};

// The pointer refers to the module's own mapped resource, so nobody frees it and it stays valid
// while the module is loaded. A missing resource gives a null pointer and size 0.
ResourceBytes resourceBytes(HINSTANCE instance, const wchar_t *name)
{
    HRSRC found = FindResourceW(instance, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(instance, found);
    if (loaded == nullptr)
        return {};
    return {static_cast<const unsigned char *>(LockResource(loaded)),
            static_cast<size_t>(SizeofResource(instance, found))};
}

// Copies the bytes out because a header field may lie at an unaligned offset, such as the info
// header at 14. The caller must have checked that offset + sizeof(T) lies within the data.
template <typename T> T readAt(const unsigned char *data, size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// Releases a COM interface when it goes.
template <typename T> struct Com {
    T *p = nullptr;
    ~Com()
    {
        if (p != nullptr)
            p->Release();
    }
    T **out() { return &p; }
    T *operator->() const { return p; }
};

} // namespace

Image loadBitmapResource(HINSTANCE instance, const wchar_t *name)
{
    const ResourceBytes bytes = resourceBytes(instance, name);
    constexpr size_t FileHeader = 14;
    if (bytes.data == nullptr || bytes.size < FileHeader + sizeof(BITMAPINFOHEADER) ||
        bytes.data[0] != 'B' || bytes.data[1] != 'M')
        return {};
    const auto offset = readAt<std::uint32_t>(bytes.data, 10);
    const auto info = readAt<BITMAPINFOHEADER>(bytes.data, FileHeader);
    const int bits = info.biBitCount;
    if (info.biCompression != BI_RGB || (bits != 24 && bits != 32) || info.biWidth <= 0)
        return {};
    Image image;
    image.width = info.biWidth;
    image.height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes for 15 bytes of colour.
    const size_t stride =
        ((static_cast<size_t>(image.width) * static_cast<size_t>(bits) + 31) / 32) * 4;
    if (offset + stride * static_cast<size_t>(image.height) > bytes.size)
        return {};
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // A positive biHeight means the file stores the bottom row first, so y = 0 reads the last
        // stored row; a negative one means the rows are already top-down.
        const int row = info.biHeight < 0 ? y : image.height - 1 - y;
        const unsigned char *line = bytes.data + offset + static_cast<size_t>(row) * stride;
        for (int x = 0; x < image.width; ++x) {
            const unsigned char *p = line + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
            // 24-bit files carry no alpha, so their pixels are made fully opaque; with 0 here
            // drawImage would show only the background.
            const std::uint32_t alpha = bits == 32 ? p[3] : 255;
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(x)] =
                (alpha << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
    }
    return image;
}

// COM must be initialised on the calling thread, or CoCreateInstance fails and the image comes
// back empty.
Image loadPngResource(HINSTANCE instance, const wchar_t *name)
{
    const ResourceBytes bytes = resourceBytes(instance, name);
    if (bytes.data == nullptr)
        return {};
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void **>(factory.out()))))
        return {};
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    Com<IWICFormatConverter> converter;
    // The stream reads the resource bytes in place without copying them. The chain stops at the
    // first failure, and the Com holders release whatever was obtained by then. The converter's
    // 32bppBGRA format, read as little-endian integers, is exactly Image's 0xAARRGGBB with
    // straight alpha.
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE *>(bytes.data),
                                            static_cast<DWORD>(bytes.size))) ||
        FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.out())) ||
        FAILED(decoder->GetFrame(0, frame.out())) ||
        FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return {};
    UINT width = 0;
    UINT height = 0;
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0)
        return {};
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(static_cast<size_t>(width) * height);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size() * 4),
                                     reinterpret_cast<BYTE *>(image.pixels.data()))))
        return {};
    return image;
}

void makeTransparentFromBottomLeft(Image &image)
{
    if (image.empty())
        return;
    // Taken by value, since the loop also clears the bottom-left pixel itself. The comparison
    // covers all 32 bits, so a pixel of the same colour but another alpha stays.
    const std::uint32_t key = image.at(0, image.height - 1);
    for (std::uint32_t &pixel : image.pixels)
        if (pixel == key)
            pixel = 0;
}

Image cutRows(const Image &strip, int top, int height)
{
    Image part;
    // A range that leaves the strip gives an empty image rather than a shortened one.
    if (top < 0 || height <= 0 || top + height > strip.height)
        return part;
    part.width = strip.width;
    part.height = height;
    // Rows lie one after another without padding: in a strip 60 wide, top 40 and height 20 copy
    // pixels 2400 up to 3600.
    const auto begin = strip.pixels.begin() + static_cast<std::ptrdiff_t>(top) * strip.width;
    part.pixels.assign(begin, begin + static_cast<std::ptrdiff_t>(height) * strip.width);
    return part;
}

void drawImage(HDC dc, const Image &image, COLORREF background, const RECT &target)
{
    if (image.empty())
        return;
    // Laid over the background at the natural size, then stretched.
    std::vector<std::uint32_t> opaque(image.pixels.size());
    const std::uint32_t bgR = GetRValue(background);
    const std::uint32_t bgG = GetGValue(background);
    const std::uint32_t bgB = GetBValue(background);
    for (size_t i = 0; i < opaque.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        const std::uint32_t a = p >> 24;
        const auto mix = [a](std::uint32_t front, std::uint32_t back) {
            // Adding 127 rounds to the nearest value: front 200 over back 100 at alpha 128 gives
            // (25600 + 12700 + 127) / 255 = 150. Alpha 255 returns the front exactly, alpha 0 the
            // back.
            return (front * a + back * (255 - a) + 127) / 255;
        };
        opaque[i] =
            (mix((p >> 16) & 255, bgR) << 16) | (mix((p >> 8) & 255, bgG) << 8) | mix(p & 255, bgB);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const int oldMode = SetStretchBltMode(dc, HALFTONE);
    // Windows asks for the brush origin to be set after HALFTONE is chosen, otherwise the brush
    // may be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, target.left, target.top, target.right - target.left,
                  target.bottom - target.top, 0, 0, image.width, image.height, opaque.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
}

} // namespace tzl::winview
