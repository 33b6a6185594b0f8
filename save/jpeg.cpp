// The JPEG encoder of clips: libjpeg with a memory destination and an error manager that turns a fatal
// library error into EJPEG.
#include "save/jpeg.h"

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <jpeglib.h>
#include <jerror.h>
// Rows are shared among threads through libjpeg's public interface alone (its memory manager's block
// arrays and the transcoder's entry), and only as BGRX rows, which need the colour-space extensions.
#ifdef JCS_EXTENSIONS
#define DESKCLIP_JPEG_THREADS 1
#else
#define DESKCLIP_JPEG_THREADS 0
#endif

#include "save/errors.h"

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

void SetErrorManager(jpeg_compress_struct* cinfo, ErrorManager* error) {
  cinfo->err = jpeg_std_error(&error->pub);
  error->pub.error_exit = ErrorExit;
  error->pub.emit_message = DropMessage;
  error->pub.output_message = DropOutput;
}

// The profile's settings for a picture of this size, on a created compressor.
void SetProfile(jpeg_compress_struct* cinfo, int width, int height, TJpegInput input) {
  cinfo->image_width = JDIMENSION(width);
  cinfo->image_height = JDIMENSION(height);
  cinfo->input_components = input == TJpegInput::Bgrx ? 4 : 3;
#ifdef JCS_EXTENSIONS
  cinfo->in_color_space = input == TJpegInput::Bgrx ? JCS_EXT_BGRX : JCS_RGB;
#else
  cinfo->in_color_space = JCS_RGB;
#endif
  jpeg_set_defaults(cinfo);
  cinfo->dct_method = JDCT_FLOAT;  // after the defaults, which pick the integer DCT
  jpeg_set_quality(cinfo, deskclip::kJpegQuality, TRUE);
}

// Runs the whole profile. A fatal library error longjmps back to the setjmp below, so this frame holds
// no object with a destructor and nothing it modifies after setjmp is read on that path.
bool Compress(Compressor* k, const Job* job) {
  jpeg_compress_struct* cinfo = &k->cinfo;
  SetErrorManager(cinfo, &k->error);
  if (setjmp(k->error.jump)) return false;

  jpeg_create_compress(cinfo);
  k->destination.pub.init_destination = InitDestination;
  k->destination.pub.empty_output_buffer = EmptyOutputBuffer;
  k->destination.pub.term_destination = TermDestination;
  cinfo->dest = &k->destination.pub;

  SetProfile(cinfo, job->width, job->height, job->input);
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

#if DESKCLIP_JPEG_THREADS
// ---- Rows on several threads ----
//
// The work of the profile falls into two parts: the colour conversion, downsampling, float DCT and
// quantisation of each iMCU row (16 pixel rows under 2x2 luma sampling), which depend on that row's
// pixels alone, and the entropy coding, which runs through the rows in order. So each thread runs a
// compressor of its own on whole iMCU rows, taking the next row not yet taken, and computes the quantised
// blocks straight into the ring; one compressor, fed those coefficients as a transcoder is, entropy-codes
// them in order with the same tables and writes the file. Each row's blocks are the very blocks one
// compressor computes for it, so the file is byte for byte the same. The rows wait in a small ring: a
// few rows' blocks in memory, not the picture's.
//
// A row compressor reaches its blocks through libjpeg's public interface alone. Asked to optimise its
// Huffman tables, libjpeg keeps an iMCU row's quantised blocks in block arrays it asks the memory
// manager for; the row compressor's manager answers with the row's slot in the ring and allocates
// nothing. Once the row's blocks are written, libjpeg turns to reading them for its statistics: that
// first read ends the row, and the compressor is aborted and started afresh for its thread's next row.
// Its picture is just the row, which is what one compressor computes for it: an iMCU row's blocks depend
// on its own pixels alone, and the picture's last, shorter row is padded as the end of a picture is.

constexpr int kRowPixels = 16;   // pixel rows of an iMCU row under 2x2 luma sampling
constexpr int kRingRows = 6;     // iMCU rows whose blocks may wait for the entropy coder
constexpr int kLeastRows = 4;    // fewer iMCU rows are encoded on one thread
constexpr int kMaxWorkers = 3;   // beside the calling thread, which also entropy-codes

// What the threads share: the pixels, the ring of blocks, and which rows are taken and done.
struct Ring {
  const Job* job = nullptr;
  int rows = 0;            // iMCU rows of the picture
  int mcusPerRow = 0;
  int blockRows[3] = {};   // block rows per iMCU row, per component
  int blocksPerRow[3] = {};
  std::unique_ptr<JBLOCK[]> blocks;  // left unset: each block is written before it is read
  std::vector<JBLOCKROW> rowPointers;  // per slot, per component, per block row
  int pointerBase[3] = {};             // where a component's rows start within a slot's pointers
  int pointersPerSlot = 0;

  std::mutex mutex;
  std::condition_variable changed;
  int nextRow = 0;     // the first row no thread has taken
  int encoding = 0;    // the row the entropy coder reads; its slot and the ones after it are in use
  std::vector<char> done;
  int failure = 0;     // the library's message code of a failed row; 0 while none failed
  bool stop = false;

  JBLOCKARRAY Slot(int row, int component) {
    return rowPointers.data() + size_t(row % kRingRows) * size_t(pointersPerSlot) + size_t(pointerBase[component]);
  }
  // Under the mutex: whether the next row may be taken now (its slot is free).
  bool CanTakeNext() const { return nextRow < rows && nextRow < encoding + kRingRows; }
};

// One thread's compressor of iMCU rows, its output headers going nowhere.
struct RowCompressor {
  jpeg_compress_struct cinfo{};
  ErrorManager error{};
  jpeg_destination_mgr sink{};
  JOCTET discard[1024];
  Ring* ring = nullptr;
  char handles[3] = {};  // stand for the block arrays libjpeg asks for, one per component
  int requested = 0;     // block arrays asked for since the start
  int row = 0;           // the row being computed
  int written = 0;       // block arrays of it written so far
  ~RowCompressor() { jpeg_destroy_compress(&cinfo); }
};

constexpr int kRowComputed = 2;  // the longjmp value of a row whose blocks are all written

void SinkInit(j_compress_ptr cinfo) {
  auto* c = static_cast<RowCompressor*>(cinfo->client_data);
  c->sink.next_output_byte = c->discard;
  c->sink.free_in_buffer = sizeof c->discard;
}
boolean SinkEmpty(j_compress_ptr cinfo) {
  SinkInit(cinfo);
  return TRUE;
}
void SinkTerm(j_compress_ptr) {}

// The memory manager's block arrays of a row compressor: one stand-in per component, each of which is
// the computed row's slot in the ring.
jvirt_barray_ptr RequestRowArray(j_common_ptr cinfo, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) {
  auto* c = static_cast<RowCompressor*>(cinfo->client_data);
  if (c->requested == 3) {
    cinfo->err->msg_code = JERR_BAD_STATE;  // the profile has three components: never seen
    cinfo->err->error_exit(cinfo);
  }
  return reinterpret_cast<jvirt_barray_ptr>(&c->handles[c->requested++]);
}
void RealizeNoArrays(j_common_ptr) {}
JBLOCKARRAY AccessRowSlot(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION, JDIMENSION, boolean writable) {
  auto* c = static_cast<RowCompressor*>(cinfo->client_data);
  if (!writable) std::longjmp(c->error.jump, kRowComputed);  // the statistics would read the row
  ++c->written;
  return c->ring->Slot(c->row, int(reinterpret_cast<char*>(array) - c->handles));
}

// Creates a row compressor with the profile and the memory manager above. The longjmp frame: nothing
// here has a destructor.
bool CreateRows(RowCompressor* c) {
  jpeg_compress_struct* cinfo = &c->cinfo;
  SetErrorManager(cinfo, &c->error);
  if (setjmp(c->error.jump)) return false;
  jpeg_create_compress(cinfo);
  cinfo->client_data = c;
  c->sink.init_destination = SinkInit;
  c->sink.empty_output_buffer = SinkEmpty;
  c->sink.term_destination = SinkTerm;
  cinfo->dest = &c->sink;
  SetProfile(cinfo, c->ring->job->width, kRowPixels, TJpegInput::Bgrx);
  cinfo->optimize_coding = TRUE;  // keeps the blocks in the memory manager's arrays
  cinfo->mem->request_virt_barray = RequestRowArray;
  cinfo->mem->realize_virt_arrays = RealizeNoArrays;
  cinfo->mem->access_virt_barray = AccessRowSlot;
  return true;
}

// Computes one iMCU row (or the picture's last, shorter one) as a picture of its own, into the ring.
// Also a longjmp frame.
bool FeedRow(RowCompressor* c, int row, const JSAMPROW* lines, int count) {
  jpeg_compress_struct* cinfo = &c->cinfo;
  switch (setjmp(c->error.jump)) {
    case 0:
      break;
    case kRowComputed:
      jpeg_abort_compress(cinfo);
      if (c->written == 3) return true;
      c->error.pub.msg_code = JERR_BAD_STATE;  // a component left out: never seen
      return false;
    default:
      return false;
  }
  c->row = row;
  c->requested = 0;
  c->written = 0;
  cinfo->image_height = JDIMENSION(count);
  jpeg_start_compress(cinfo, TRUE);
  jpeg_write_scanlines(cinfo, const_cast<JSAMPARRAY>(lines), JDIMENSION(count));
  c->error.pub.msg_code = JERR_BAD_STATE;  // the compressor held the row back: never seen
  return false;
}

// Computes one row's blocks into the ring with the thread's compressor; the library's message code when
// that failed, else 0.
int ComputeRow(Ring& ring, std::unique_ptr<RowCompressor>& mine, int row) {
  const Job& job = *ring.job;
  const int top = row * kRowPixels;
  const int count = std::min(kRowPixels, job.height - top);
  if (!mine) {
    try {
      mine = std::make_unique<RowCompressor>();
    } catch (...) {
      return JERR_OUT_OF_MEMORY;
    }
    mine->ring = &ring;
    if (!CreateRows(mine.get())) return mine->error.pub.msg_code ? mine->error.pub.msg_code : JERR_BAD_STATE;
  }
  JSAMPROW lines[kRowPixels];
  for (int i = 0; i < count; ++i)
    lines[i] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(job.pixels + ptrdiff_t(top + i) * job.stride));
  if (!FeedRow(mine.get(), row, lines, count)) return mine->error.pub.msg_code ? mine->error.pub.msg_code : JERR_BAD_STATE;
  return 0;
}

// Takes the next free row, computes it and marks it done; with the mutex held on entry and exit.
void TakeAndCompute(Ring& ring, std::unique_lock<std::mutex>& lock, std::unique_ptr<RowCompressor>& mine) {
  const int row = ring.nextRow++;
  lock.unlock();
  const int failure = ComputeRow(ring, mine, row);
  lock.lock();
  if (failure) ring.failure = failure;
  else ring.done[size_t(row)] = 1;
  ring.changed.notify_all();
}

void ServeRows(Ring& ring) {
  std::unique_ptr<RowCompressor> mine;
  std::unique_lock<std::mutex> lock(ring.mutex);
  for (;;) {
    ring.changed.wait(lock, [&] { return ring.stop || ring.failure || ring.nextRow >= ring.rows || ring.CanTakeNext(); });
    if (ring.stop || ring.failure || ring.nextRow >= ring.rows) return;
    TakeAndCompute(ring, lock, mine);
  }
}

// The entropy coder's compressor, and the calling thread's row compressor for the rows it computes
// while it would otherwise wait.
struct Coder {
  Compressor k;
  Ring* ring = nullptr;
  std::unique_ptr<RowCompressor> rows;
  char handles[3] = {};  // stand for the coefficient arrays the coder asks for, one per component
};

// Whether `row` is ready for the coder. When no thread has taken it yet, the coder computes it itself;
// while another thread computes it, the coder waits rather than take a later row, which would leave
// the helpers idle at the end while it entropy-codes alone. Not in a longjmp frame of the coder: it
// holds a lock.
bool AwaitRow(Coder& coder, int row) {
  Ring& ring = *coder.ring;
  std::unique_lock<std::mutex> lock(ring.mutex);
  if (ring.encoding != row) {
    ring.encoding = row;  // frees the slots of the rows before it
    ring.changed.notify_all();
  }
  while (!ring.done[size_t(row)] && !ring.failure) {
    if (ring.nextRow == row && ring.CanTakeNext())
      TakeAndCompute(ring, lock, coder.rows);
    else
      ring.changed.wait(lock);
  }
  return !ring.failure;
}

// The coder's reading of its coefficient arrays, which are the ring: block rows of one iMCU row at a
// time, in order.
JBLOCKARRAY AccessRing(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION firstBlockRow, JDIMENSION, boolean) {
  auto* coder = static_cast<Coder*>(cinfo->client_data);
  const int component = int(reinterpret_cast<char*>(array) - coder->handles);
  const int row = int(firstBlockRow) / coder->ring->blockRows[component];
  if (!AwaitRow(*coder, row)) {
    cinfo->err->msg_code = coder->ring->failure;
    cinfo->err->error_exit(cinfo);
  }
  return coder->ring->Slot(row, component);
}

// Writes the headers through a transcoder's start on the coefficient stand-ins; longjmp frame.
bool StartCoder(Coder* coder, const Job* job) {
  jpeg_compress_struct* cinfo = &coder->k.cinfo;
  SetErrorManager(cinfo, &coder->k.error);
  if (setjmp(coder->k.error.jump)) return false;
  jpeg_create_compress(cinfo);
  cinfo->client_data = coder;
  coder->k.destination.pub.init_destination = InitDestination;
  coder->k.destination.pub.empty_output_buffer = EmptyOutputBuffer;
  coder->k.destination.pub.term_destination = TermDestination;
  cinfo->dest = &coder->k.destination.pub;
  SetProfile(cinfo, job->width, job->height, job->input);
  jvirt_barray_ptr arrays[3];
  for (int i = 0; i < 3; ++i) arrays[i] = reinterpret_cast<jvirt_barray_ptr>(&coder->handles[i]);
  // The coder keeps the array pointers, not the array: it is copied into its own memory pool.
  jvirt_barray_ptr* kept = static_cast<jvirt_barray_ptr*>(
      cinfo->mem->alloc_small(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof arrays));
  std::memcpy(kept, arrays, sizeof arrays);
  jpeg_write_coefficients(cinfo, kept);
  cinfo->mem->access_virt_barray = AccessRing;
  return true;
}

// Entropy-codes all rows and ends the file; longjmp frame.
bool FinishCoder(Coder* coder) {
  if (setjmp(coder->k.error.jump)) return false;
  jpeg_finish_compress(&coder->k.cinfo);
  return true;
}

// Sets the ring's shape from the coder's component layout; false when it is not the profile's.
bool ShapeRing(Ring& ring, const jpeg_compress_struct& cinfo) {
  if (cinfo.num_components != 3 || cinfo.max_v_samp_factor * DCTSIZE != kRowPixels) return false;
  ring.rows = int(cinfo.total_iMCU_rows);
  ring.mcusPerRow = int((cinfo.image_width + JDIMENSION(cinfo.max_h_samp_factor * DCTSIZE) - 1) /
                        JDIMENSION(cinfo.max_h_samp_factor * DCTSIZE));
  ring.pointersPerSlot = 0;
  for (int c = 0; c < 3; ++c) {
    ring.blockRows[c] = cinfo.comp_info[c].v_samp_factor;
    ring.blocksPerRow[c] = ring.mcusPerRow * cinfo.comp_info[c].h_samp_factor;
    ring.pointerBase[c] = ring.pointersPerSlot;
    ring.pointersPerSlot += ring.blockRows[c];
  }
  size_t blocksPerSlot = 0;
  for (int c = 0; c < 3; ++c) blocksPerSlot += size_t(ring.blockRows[c]) * size_t(ring.blocksPerRow[c]);
  ring.blocks.reset(new JBLOCK[blocksPerSlot * kRingRows]);
  ring.rowPointers.resize(size_t(ring.pointersPerSlot) * kRingRows);
  JBLOCKROW next = ring.blocks.get();
  for (int s = 0; s < kRingRows; ++s)
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < ring.blockRows[c]; ++y) {
        ring.rowPointers[size_t(s * ring.pointersPerSlot + ring.pointerBase[c] + y)] = next;
        next += ring.blocksPerRow[c];
      }
  ring.done.assign(size_t(ring.rows), 0);
  return true;
}

// The profile on several threads; false when a library error stopped it (its code in coder.k.error).
bool CompressOnThreads(Coder& coder, Ring& ring, const Job& job, int workers) {
  ring.job = &job;
  coder.ring = &ring;
  if (!StartCoder(&coder, &job)) return false;
  if (!ShapeRing(ring, coder.k.cinfo)) {
    coder.k.error.pub.msg_code = JERR_BAD_STATE;
    return false;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    try {
      threads.emplace_back([&ring] { ServeRows(ring); });
    } catch (...) {
      break;  // fewer helpers, or none: the calling thread computes what is left
    }
  }
  const bool finished = FinishCoder(&coder);
  {
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.stop = true;
  }
  ring.changed.notify_all();
  for (std::thread& t : threads) t.join();
  return finished;
}
#endif

}  // namespace

std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, int width, int height, ptrdiff_t stride,
                                TJpegInput input, const std::function<void(void*, size_t)>& prepareOutput) {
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
  if (prepareOutput) prepareOutput(out.data(), out.capacity());
  const Job job{pixels, width, height, stride, input, rgbRow.data()};
#if DESKCLIP_JPEG_THREADS
  const int workers = std::min(int(std::thread::hardware_concurrency()) - 1, kMaxWorkers);
  if (workers > 0 && input == TJpegInput::Bgrx && (height + kRowPixels - 1) / kRowPixels >= kLeastRows) {
    Coder coder;
    coder.k.destination.out = &out;
    Ring ring;
    if (!CompressOnThreads(coder, ring, job, workers)) throw EJPEG(coder.k.error.pub.msg_code);
    return out;
  }
#endif
  Compressor k;
  k.destination.out = &out;
  if (!Compress(&k, &job)) throw EJPEG(k.error.pub.msg_code);
  return out;
}
