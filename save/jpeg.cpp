// The JPEG encoder of clips: libjpeg with a memory destination and an error manager that turns a fatal
// library error into EJPEG.
#include "save/jpeg.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers

#include <jpeglib.h>
#include <jerror.h>

#include "save/errors.h"
#include "window/constants.h"

namespace {

constexpr size_t kOutputBlock = 4096;
constexpr int kRowsPerCall = 16;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Appends the library's output to a vector, handing it out in blocks of kOutputBlock bytes.
struct Destination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
};

// Owns the compressor so that it is destroyed on every path; destroying one that was never created,
// or whose creation failed, is harmless because the struct starts zeroed.
struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorManager error{};
  Destination destination{};
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

struct Job {
  const uint32_t* pixels;
  int width;
  int height;
  ptrdiff_t stride;
  TJpegInput input;
  JSAMPLE* rgbRow;  // one packed row, for TJpegInput::PackedRgb
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void DropMessage(j_common_ptr, int) {}
void DropOutput(j_common_ptr) {}

// Never lets an exception into libjpeg's C frames: a failed allocation becomes the library's own
// out-of-memory error.
void NextBlock(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  bool grown = true;
  try {
    d->out->resize(d->out->size() + kOutputBlock);
  } catch (...) {
    grown = false;
  }
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  d->pub.next_output_byte = d->out->data() + d->out->size() - kOutputBlock;
  d->pub.free_in_buffer = kOutputBlock;
}

void InitDestination(j_compress_ptr cinfo) {
  reinterpret_cast<Destination*>(cinfo->dest)->out->clear();
  NextBlock(cinfo);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  NextBlock(cinfo);  // the library hands back only a completely full block
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

void PackRow(const uint32_t* src, int width, JSAMPLE* dst) {
  for (int x = 0; x < width; ++x, dst += 3) {
    dst[0] = JSAMPLE(src[x] >> 16);
    dst[1] = JSAMPLE(src[x] >> 8);
    dst[2] = JSAMPLE(src[x]);
  }
}

// Runs the whole profile. A fatal library error longjmps back to the setjmp below, so this frame holds
// no object with a destructor and nothing it modifies after setjmp is read on that path.
bool Compress(Compressor* k, const Job* job) {
  jpeg_compress_struct* cinfo = &k->cinfo;
  cinfo->err = jpeg_std_error(&k->error.pub);
  k->error.pub.error_exit = ErrorExit;
  k->error.pub.emit_message = DropMessage;
  k->error.pub.output_message = DropOutput;
  if (setjmp(k->error.jump)) return false;

  jpeg_create_compress(cinfo);
  k->destination.pub.init_destination = InitDestination;
  k->destination.pub.empty_output_buffer = EmptyOutputBuffer;
  k->destination.pub.term_destination = TermDestination;
  cinfo->dest = &k->destination.pub;

  cinfo->image_width = JDIMENSION(job->width);
  cinfo->image_height = JDIMENSION(job->height);
  cinfo->input_components = job->input == TJpegInput::Bgrx ? 4 : 3;
#ifdef JCS_EXTENSIONS
  cinfo->in_color_space = job->input == TJpegInput::Bgrx ? JCS_EXT_BGRX : JCS_RGB;
#else
  cinfo->in_color_space = JCS_RGB;
#endif
  jpeg_set_defaults(cinfo);
  cinfo->dct_method = JDCT_FLOAT;  // after the defaults, which pick the integer DCT
  jpeg_set_quality(cinfo, deskclip::kJpegQuality, TRUE);
  jpeg_start_compress(cinfo, TRUE);

  JSAMPROW rows[kRowsPerCall];
  while (cinfo->next_scanline < cinfo->image_height) {
    const JDIMENSION y = cinfo->next_scanline;
    const uint32_t* src = job->pixels + ptrdiff_t(y) * job->stride;
    if (job->input == TJpegInput::PackedRgb) {
      PackRow(src, job->width, job->rgbRow);
      rows[0] = job->rgbRow;
      jpeg_write_scanlines(cinfo, rows, 1);
      continue;
    }
    int n = 0;
    // libjpeg only reads input rows; the cast drops const for its interface.
    for (; n < kRowsPerCall && y + JDIMENSION(n) < cinfo->image_height; ++n)
      rows[n] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(src + ptrdiff_t(n) * job->stride));
    jpeg_write_scanlines(cinfo, rows, JDIMENSION(n));
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, int width, int height, ptrdiff_t stride,
                                TJpegInput input) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0) return out;
#ifndef JCS_EXTENSIONS
  input = TJpegInput::PackedRgb;
#endif
  // Handing 32-bit words over as B, G, R, X bytes relies on little-endian words.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  std::vector<JSAMPLE> rgbRow(input == TJpegInput::PackedRgb ? size_t(width) * 3 : 0);
  // Room for the whole file at once (quality 90 stays under a byte a pixel but for noise): growing by
  // copies touches several times the file's size in fresh memory, which cost a third more than the
  // encoding itself on a 4K clip. Room never written costs nothing but address space.
  out.reserve(size_t(width) * size_t(height) + kOutputBlock);
  Compressor k;
  k.destination.out = &out;
  const Job job{pixels, width, height, stride, input, rgbRow.data()};
  if (!Compress(&k, &job)) throw EJPEG(k.error.pub.msg_code);
  return out;
}
