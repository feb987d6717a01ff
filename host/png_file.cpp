/*
 * Encodes a picture with libpng's row-by-row writer into a stream that the caller has opened and
 * goes on owning. A failure inside libpng does not return: the error callback jumps back into
 * write_png, which frees the writer and hands back a message.
 */
#include "host/png_file.h"

#include <png.h>

#include <csetjmp>

namespace tty86 {

namespace {

// libpng reports an error by a long jump back to the setjmp of the writer; the message is kept.
void on_error(png_structp png, png_const_charp message) {
  *static_cast<const char**>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

const char* write_png(std::FILE* file, const Picture& picture) {
  static const char* error = nullptr;
  // The variable is shared by successive calls, so a message from an earlier one is cleared here.
  error = nullptr;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  // Errors in the libpng calls below land here with a nonzero result. Neither png nor info is
  // assigned between this point and a jump, so both still hold what must be freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return error != nullptr ? error : "libpng failed";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < picture.height; ++y) {
    // The offset is computed in size_t, and rgb must hold width * height * 3 bytes.
    png_write_row(png, picture.rgb.data() + size_t{y} * picture.width * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may meet a full disk only now, so success is reported after the flush.
  if (std::fflush(file) != 0) return "can not write";
  return nullptr;
}

}  // namespace tty86
