// PNG writing through libpng's write structures, with our own buffered file sink.
#include "ks/render/capture/picture.hpp"

#include <png.h>

#include <fmt/format.h>
#include <cstdio>
#include <system_error>

#include "ks/render/errors/errors.hpp"

namespace ks::render::picture {

namespace {

struct PngSink {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> buffer;
    bool failed = false;
    void flush() {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            failed = true;
        buffer.clear();
    }
};

void png_sink_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->buffer.size() + size > 8192) sink->flush();
    if (size >= 8192) {
        if (std::fwrite(data, 1, size, sink->file) != size) sink->failed = true;
        return;
    }
    sink->buffer.insert(sink->buffer.end(), data, data + size);
}

void png_sink_flush(png_structp png) {
    static_cast<PngSink*>(png_get_io_ptr(png))->flush();
}

void png_sink_error(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void png_sink_warning(png_structp, png_const_charp) {}

}  // namespace

Result<void> write_png(const std::filesystem::path& path, const RgbaPicture& picture) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return Unexpected(KsError::from_io(ErrorKind::Io, path.parent_path().string(), ec));
    }
    if (picture.rgba.size() != std::uint64_t{picture.width} * picture.height * 4 || picture.width == 0 ||
        picture.height == 0)
        return Unexpected(
            KsError(ErrorKind::Io, path.string()).with("the picture's bytes do not match its size"));
    PngSink sink;
    sink.file = std::fopen(path.c_str(), "wb");
    if (!sink.file)
        return Unexpected(
            KsError::from_io(ErrorKind::Io, path.string(), std::error_code(errno, std::generic_category())));
    std::string message;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_sink_error, png_sink_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
        png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < picture.height; ++y)
            png_write_row(png, picture.rgba.data() + std::size_t{y} * picture.width * 4);
        png_write_end(png, info);
        sink.flush();
    } else {
        ok = false;
        if (message.empty()) message = "cannot start the PNG encoder";
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(sink.file) != 0) sink.failed = true;
    if (!ok) return Unexpected(KsError(ErrorKind::Io, path.string()).with(message));
    if (sink.failed) return Unexpected(KsError(ErrorKind::Io, path.string()).with("write failed"));
    return {};
}

}  // namespace ks::render::picture
