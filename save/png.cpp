// The PNG encoder: rows filtered here, compressed by zlib.
#include "save/png.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "gfx/types.h"

namespace {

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

// The filtered row (filter byte first) that is likely to compress best: the one of None, Sub, Up and
// Paeth with the smallest sum of magnitudes.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, std::array<std::vector<uint8_t>, 4>& tries,
               std::vector<uint8_t>& best) {
  uint64_t bestCost = UINT64_MAX;
  for (uint8_t filter = 0; filter < 4; ++filter) {
    std::vector<uint8_t>& t = tries[filter];
    t[0] = filter == 3 ? 4 : filter;  // None 0, Sub 1, Up 2, Paeth 4
    uint64_t cost = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0, c = i >= 3 && above ? above[i - 3] : 0;
      const uint8_t predicted = filter == 0 ? 0 : filter == 1 ? uint8_t(a) : filter == 2 ? uint8_t(b) : Paeth(a, b, c);
      const uint8_t v = uint8_t(row[i] - predicted);
      t[i + 1] = v;
      cost += v < 128 ? v : 256 - v;
    }
    if (cost < bestCost) {
      bestCost = cost;
      best.swap(t);
      t.resize(bytes + 1);
    }
  }
}

// zlib's stream, ended on every path.
class Deflater {
 public:
  Deflater() {
    // The quickest level: screen pictures compress well through the filters already, and a clip is
    // encoded while someone waits to paste it.
    if (deflateInit(&z_, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `in` onto the end of `out`; `last` ends the stream.
  void Add(const uint8_t* in, size_t size, bool last, std::vector<uint8_t>& out) {
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = uInt(size);
    for (;;) {
      const size_t used = out.size();
      out.resize(used + 65536);
      z_.next_out = out.data() + used;
      z_.avail_out = 65536;
      const int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      out.resize(out.size() - z_.avail_out);
      if (rc == Z_STREAM_END) return;
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("PNG compression failed (zlib " + std::to_string(rc) + ")");
      if (!last && z_.avail_in == 0 && z_.avail_out != 0) return;
    }
  }

 private:
  z_stream z_{};
};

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

  const size_t bytes = size_t(width) * 3;
  std::vector<uint8_t> row(bytes), above(bytes), best(bytes + 1), compressed;
  std::array<std::vector<uint8_t>, 4> tries;
  for (auto& t : tries) t.resize(bytes + 1);
  Deflater deflater;
  for (int y = 0; y < height; ++y) {
    PackRow(pixels + y * stride, width, row.data());
    FilterRow(row.data(), y > 0 ? above.data() : nullptr, bytes, tries, best);
    deflater.Add(best.data(), best.size(), y == height - 1, compressed);
    row.swap(above);
  }
  PutChunk(out, "IDAT", compressed.data(), compressed.size());
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}
