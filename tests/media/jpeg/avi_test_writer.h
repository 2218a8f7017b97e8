// A minimal MJPEG AVI writer for tests: ffmpeg learns the frame height from the
// AVI header, which is how it recognises two field images per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpegtest {

// Assembles a complete AVI file in memory from already compressed frames. build() works from the
// inside out: each header or list is first collected in its own vector and then wrapped by chunk()
// or list(), because the size field in front can only be written once the content is known. The
// index is gathered in the same pass as the frame data, so its offsets must follow exactly what
// chunk() appends.
class AviBuilder {
public:
    // Here height is that of the full frame, even when each entry of frames holds two field
    // images. The rate divides below, so fps must not be zero.
    std::vector<uint8_t> build(const std::vector<std::vector<uint8_t>>& frames, int width, int height, int fps) {
        std::vector<uint8_t> strl_body;
        // strh
        std::vector<uint8_t> strh;
        put_tag(strh, "vids");
        put_tag(strh, "MJPG");
        put32(strh, 0); put32(strh, 0); put32(strh, 0);  // flags, priority+language, initial frames
        // The frame rate is rate / scale, so a scale of 1 lets fps stand as it is.
        put32(strh, 1); put32(strh, fps);                // scale, rate
        put32(strh, 0); put32(strh, static_cast<uint32_t>(frames.size()));
        put32(strh, 0); put32(strh, 0xffffffff); put32(strh, 0);  // buffer size, quality, sample size
        put16(strh, 0); put16(strh, 0); put16(strh, width); put16(strh, height);
        chunk(strl_body, "strh", strh);
        // strf: BITMAPINFOHEADER
        std::vector<uint8_t> strf;
        // The first field is the header's own size, and the fields written here add up to those 40
        // bytes.
        put32(strf, 40); put32(strf, width); put32(strf, height);
        put16(strf, 1); put16(strf, 24);
        put_tag(strf, "MJPG");
        put32(strf, width * height * 3);
        put32(strf, 0); put32(strf, 0); put32(strf, 0); put32(strf, 0);
        chunk(strl_body, "strf", strf);

        std::vector<uint8_t> avih;
        // Microseconds per frame: 40000 at 25 fps.
        put32(avih, 1000000 / fps); put32(avih, 0); put32(avih, 0);
        put32(avih, 0x10);  // AVIF_HASINDEX
        put32(avih, static_cast<uint32_t>(frames.size())); put32(avih, 0); put32(avih, 1);
        put32(avih, 0); put32(avih, width); put32(avih, height);
        for (int i = 0; i < 4; ++i) put32(avih, 0);

        std::vector<uint8_t> hdrl_body;
        chunk(hdrl_body, "avih", avih);
        list(hdrl_body, "strl", strl_body);

        std::vector<uint8_t> movi_body, idx;
        // Index offsets count from the "movi" tag itself, so the first chunk sits at 4.
        uint32_t offset = 4;
        for (const auto& f : frames) {
            put_tag(idx, "00dc");
            put32(idx, 0x10);  // keyframe
            put32(idx, offset);
            put32(idx, static_cast<uint32_t>(f.size()));
            chunk(movi_body, "00dc", f);
            // Eight bytes of tag and size plus the data rounded up to even, as chunk() pads it: a
            // 101 byte frame advances the offset by 110.
            offset += 8 + static_cast<uint32_t>((f.size() + 1) & ~size_t(1));
        }
        std::vector<uint8_t> body;
        put_tag(body, "AVI ");
        list(body, "hdrl", hdrl_body);
        list(body, "movi", movi_body);
        chunk(body, "idx1", idx);
        std::vector<uint8_t> file;
        put_tag(file, "RIFF");
        // The RIFF size leaves out its own tag and size field but includes the "AVI " tag that
        // opens the body.
        put32(file, static_cast<uint32_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

private:
    static void put16(std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
    // Low half first gives little-endian order: 0x11223344 is stored as 44 33 22 11.
    static void put32(std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xffff);
        put16(v, x >> 16);
    }
    static void put_tag(std::vector<uint8_t>& v, const char* t) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
    }
    static void chunk(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& data) {
        put_tag(v, tag);
        put32(v, static_cast<uint32_t>(data.size()));
        v.insert(v.end(), data.begin(), data.end());
        // Chunks start at even positions. The pad byte is not part of the size written above.
        if (data.size() & 1) v.push_back(0);
    }
    static void list(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data) {
        put_tag(v, "LIST");
        // The list type counts as content, hence the extra 4.
        put32(v, static_cast<uint32_t>(data.size() + 4));
        put_tag(v, type);
        v.insert(v.end(), data.begin(), data.end());
    }
};

} // namespace jpegtest
