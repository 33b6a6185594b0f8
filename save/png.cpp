// The PNG encoder: rows filtered here and compressed by zlib, in bands on several threads, each band its
// own run of deflate blocks, joined into the one zlib stream of the picture's data (as pigz does).
#include "save/png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "gfx/types.h"

namespace {

// A band holds about this many bytes of filtered rows: enough that a fresh compression window at each
// band's start costs little, small enough that a large clip keeps every thread busy.
constexpr size_t kBandBytes = 512 << 10;
constexpr int kMaxHelpers = 7;  // beside the calling thread

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutBig32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
  PutBig32(out, uint32_t(crc));
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row as R, G, B bytes.
void PackRow(const uint32_t* row, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    out[3 * x] = PixelRed(row[x]);
    out[3 * x + 1] = PixelGreen(row[x]);
    out[3 * x + 2] = PixelBlue(row[x]);
  }
}

// The sum of magnitudes of a filtered row's bytes, taken as signed.
uint64_t Cost(const uint8_t* t, size_t bytes) {
  uint64_t cost = 0;
  for (size_t i = 0; i < bytes; ++i) cost += uint64_t(std::abs(int(int8_t(t[i]))));
  return cost;
}

// A row under one filter (its type byte first): None 0, Sub 1, Up 2, Paeth 4. `above` is null for the
// first row.
void Filter(int type, const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
  out[0] = uint8_t(type);
  uint8_t* t = out + 1;
  const size_t lead = std::min<size_t>(3, bytes);
  switch (type) {
    case 0: std::memcpy(t, row, bytes); break;
    case 1:
      std::memcpy(t, row, lead);
      for (size_t i = 3; i < bytes; ++i) t[i] = uint8_t(row[i] - row[i - 3]);
      break;
    case 2:
      if (!above) std::memcpy(t, row, bytes);
      else for (size_t i = 0; i < bytes; ++i) t[i] = uint8_t(row[i] - above[i]);
      break;
    default:
      for (size_t i = 0; i < bytes; ++i) {
        const int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0, c = i >= 3 && above ? above[i - 3] : 0;
        t[i] = uint8_t(row[i] - Paeth(a, b, c));
      }
  }
}

// The filtered row (filter byte first) that is likely to compress best: the one of None, Sub, Up and
// Paeth with the smallest sum of magnitudes. `best` and `spare` are bytes + 1 long; `best` gets it.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, std::vector<uint8_t>& best,
               std::vector<uint8_t>& spare) {
  uint64_t bestCost = UINT64_MAX;
  for (int type : {0, 1, 2, 4}) {
    Filter(type, row, above, bytes, spare.data());
    const uint64_t cost = Cost(spare.data() + 1, bytes);
    if (cost < bestCost) {
      bestCost = cost;
      best.swap(spare);
    }
  }
}

// A raw deflate stream (no zlib header or trailer) at the quickest level, ended on every path.
class Deflater {
 public:
  Deflater() {
    // The quickest level: screen pictures compress well through the filters already, and a clip is
    // encoded while someone waits to paste it.
    if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `in` onto the end of `out`. Z_SYNC_FLUSH ends a band on a byte boundary without ending the
  // stream, so that the next band's blocks may follow; Z_FINISH ends the stream.
  void Add(const uint8_t* in, size_t size, int flush, std::vector<uint8_t>& out) {
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = uInt(size);
    for (;;) {
      const size_t used = out.size();
      out.resize(used + 65536);
      z_.next_out = out.data() + used;
      z_.avail_out = 65536;
      const int rc = deflate(&z_, flush);
      out.resize(out.size() - z_.avail_out);
      if (rc == Z_STREAM_END) return;
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("PNG compression failed (zlib " + std::to_string(rc) + ")");
      if (z_.avail_in == 0 && z_.avail_out != 0) return;
    }
  }

 private:
  z_stream z_{};
};

// Rows [first, end) of the picture, filtered (the row above the band is the first row's reference, as
// for any row) and deflated; with the Adler-32 and the length of the filtered bytes, for the stream's
// trailer.
struct Band {
  int first = 0, end = 0;
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  size_t length = 0;
  uLong crc = 0;  // of the deflated bytes
  std::exception_ptr error;
};

struct Picture {
  const uint32_t* pixels;
  int width, height;
  ptrdiff_t stride;
};

void EncodeBand(const Picture& p, Band& band) {
  const size_t bytes = size_t(p.width) * 3;
  std::vector<uint8_t> row(bytes), above(bytes), best(bytes + 1), spare(bytes + 1);
  if (band.first > 0) PackRow(p.pixels + (band.first - 1) * p.stride, p.width, above.data());
  Deflater deflater;
  // Room for what does not compress (noise), so that the bytes are never moved.
  const size_t filtered = size_t(band.end - band.first) * (bytes + 1);
  band.deflated.reserve(filtered + filtered / 1000 + 65536 + 64);
  for (int y = band.first; y < band.end; ++y) {
    PackRow(p.pixels + y * p.stride, p.width, row.data());
    FilterRow(row.data(), y > 0 ? above.data() : nullptr, bytes, best, spare);
    band.adler = adler32(band.adler, best.data(), uInt(best.size()));
    band.length += best.size();
    const bool lastRow = y == band.end - 1;
    deflater.Add(best.data(), best.size(), !lastRow ? Z_NO_FLUSH : band.end == p.height ? Z_FINISH : Z_SYNC_FLUSH,
                 band.deflated);
    row.swap(above);
  }
  band.crc = crc32(0, band.deflated.data(), uInt(band.deflated.size()));
}

// The bands, taken in turn by the calling thread and as many helpers as the machine has cores for (and
// as can be started: fewer, or none, leave more to the calling thread).
void EncodeBands(const Picture& p, std::vector<Band>& bands) {
  std::atomic<size_t> next{0};
  auto serve = [&] {
    for (size_t i; (i = next++) < bands.size();) {
      try {
        EncodeBand(p, bands[i]);
      } catch (...) {
        bands[i].error = std::current_exception();
      }
    }
  };
  const int cores = int(std::thread::hardware_concurrency());
  const int helpers = std::min({cores - 1, kMaxHelpers, int(bands.size()) - 1});
  std::vector<std::thread> threads;
  for (int i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(serve);
    } catch (const std::system_error&) {
      break;
    }
  }
  serve();
  for (std::thread& t : threads) t.join();
  for (const Band& b : bands)
    if (b.error) std::rethrow_exception(b.error);
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint32_t* pixels, int width, int height, ptrdiff_t stride) {
  if (width <= 0 || height <= 0) return {};
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PutChunk(out, "IHDR", header.data(), header.size());

  const size_t rowBytes = size_t(width) * 3 + 1;
  const int bandRows = int(std::max<size_t>(1, kBandBytes / rowBytes));
  std::vector<Band> bands(size_t((height + bandRows - 1) / bandRows));
  for (size_t i = 0; i < bands.size(); ++i) {
    bands[i].first = int(i) * bandRows;
    bands[i].end = std::min(height, bands[i].first + bandRows);
  }
  EncodeBands({pixels, width, height, stride}, bands);

  // One IDAT chunk of the zlib stream: its header (deflate, 32 KiB window, the quickest level), the bands'
  // blocks in order, and the Adler-32 of all the filtered bytes. The bands bring their own CRCs, so the
  // chunk's is joined from them rather than computed again over the whole.
  static const uint8_t kIdatStart[6] = {'I', 'D', 'A', 'T', 0x78, 0x01};
  size_t dataBytes = sizeof kIdatStart - 4 + 4;
  for (const Band& b : bands) dataBytes += b.deflated.size();
  out.reserve(out.size() + 8 + dataBytes + 4 + 12);
  PutBig32(out, uint32_t(dataBytes));
  out.insert(out.end(), kIdatStart, kIdatStart + sizeof kIdatStart);
  uLong crc = crc32(0, kIdatStart, sizeof kIdatStart), adler = 1;
  for (const Band& b : bands) {
    out.insert(out.end(), b.deflated.begin(), b.deflated.end());
    crc = crc32_combine(crc, b.crc, z_off_t(b.deflated.size()));
    adler = adler32_combine(adler, b.adler, z_off_t(b.length));
  }
  const size_t trailer = out.size();
  PutBig32(out, uint32_t(adler));
  crc = crc32(crc, out.data() + trailer, 4);
  PutBig32(out, uint32_t(crc));
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}
