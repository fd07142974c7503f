// Writes the program's picture, drawn by the same code as the tray icon, as PNG files for the
// desktop's icon theme: render-program-icon OUT_DIR SIDE... writes OUT_DIR/SIDExSIDE/apps/korvane-monitor.png.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "shell/tray_icon_picture.h"

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<uint32_t>(crc));
}

// An 8-bit RGBA PNG with no ancillary chunks, so the same picture always gives the same bytes.
bool png_bytes(const korvane::RgbaImage& image, std::vector<uint8_t>& out) {
    std::vector<uint8_t> raw;
    const size_t row = static_cast<size_t>(image.width) * 4;
    raw.reserve((row + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // filter: none
        const uint8_t* p = image.pixels.data() + row * y;
        raw.insert(raw.end(), p, p + row);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packed_size);

    static constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(kSignature.begin(), kSignature.end());
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(image.width));
    put_u32(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::cerr << "usage: render-program-icon OUT_DIR SIDE...\n";
        return 2;
    }
    const std::filesystem::path out_dir(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        const korvane::RgbaImage image = korvane::draw_program_picture(side);
        std::vector<uint8_t> png;
        if (image.empty() || !png_bytes(image, png)) {
            std::cerr << "render-program-icon: cannot draw the picture at side " << argv[i] << "\n";
            return 1;
        }
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const std::filesystem::path dir = out_dir / size / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::ofstream file(dir / "korvane-monitor.png", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        file.close();
        if (!file) {
            std::cerr << "render-program-icon: cannot write " << (dir / "korvane-monitor.png") << "\n";
            return 1;
        }
    }
    return 0;
}
