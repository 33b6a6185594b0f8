// Helpers for the saving tests: real temporary folders, a look at what lies in them, JPEG decoding with
// libjpeg, and running a piece of a test in a child process (lower privileges, resource limits).
#pragma once
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "gfx/bitmap.h"

namespace save_support {

// A fresh folder under /tmp, removed with everything in it afterwards.
class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/deskclip-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempFolder() { std::system(("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str()); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Every entry of a folder, hidden ones included.
inline std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(dir);
  }
  return names;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A decoded picture as 0x00RRGGBB pixels; empty when the data is no JPEG libjpeg can read.
inline Bitmap DecodeJpeg(const std::vector<uint8_t>& data) {
  struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
  };
  struct Decoder {
    jpeg_decompress_struct cinfo{};
    Error error{};
    std::vector<uint8_t> rgb;  // lives with the decoder, whose memory libjpeg sees, not in a register
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
  } d;
  d.cinfo.err = jpeg_std_error(&d.error.pub);
  d.error.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
  d.error.pub.output_message = [](j_common_ptr) {};
  if (setjmp(d.error.jump)) return Bitmap();
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  d.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.cinfo);
  const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
  d.rgb.resize(size_t(w) * size_t(h) * 3);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = d.rgb.data() + size_t(d.cinfo.output_scanline) * size_t(w) * 3;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  Bitmap out = Bitmap::Uninitialized(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &d.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      out.SetPixel(x, y, RGBPixel(p[0], p[1], p[2]));
    }
  return out;
}

inline Bitmap DecodeJpegFile(const std::string& path) {
  std::string bytes = ReadFile(path);
  return DecodeJpeg(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

inline int ChannelDistance(uint32_t a, uint32_t b) {
  auto d = [](int x, int y) { return x > y ? x - y : y - x; };
  return std::max({d(PixelRed(a), PixelRed(b)), d(PixelGreen(a), PixelGreen(b)), d(PixelBlue(a), PixelBlue(b))});
}

// Mean over all channels of |decoded - expected|, expected being rectangle r of `source`.
inline double MeanError(const Bitmap& decoded, const Bitmap& source, TRect r) {
  double sum = 0;
  for (int y = 0; y < decoded.Height(); ++y)
    for (int x = 0; x < decoded.Width(); ++x) {
      uint32_t a = decoded.Pixel(x, y), b = source.Pixel(r.Left + x, r.Top + y);
      sum += std::abs(PixelRed(a) - PixelRed(b)) + std::abs(PixelGreen(a) - PixelGreen(b)) +
             std::abs(PixelBlue(a) - PixelBlue(b));
    }
  return sum / (3.0 * decoded.Width() * decoded.Height());
}

// Runs `body` in a forked child and hands back the text it returned; "child died" when it did not end
// normally. Privileges and limits changed in the child never touch the test process.
inline std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = body();
    ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child died";
}

// In a child: become an ordinary user, for whom permission bits count (root ignores them).
inline bool DropPrivileges() {
  if (geteuid() != 0) return true;
  const uid_t nobody = 65534;
  return setgroups(0, nullptr) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
         setresuid(nobody, nobody, nobody) == 0;
}

}  // namespace save_support

namespace save_support {

// A picture like a screen photo: smooth gradients, some noise, and sharp dark strokes like text.
inline Bitmap PhotoLike(int width, int height, uint32_t seed = 1) {
  Bitmap b = Bitmap::Uninitialized(width, height);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      int noise = int(state >> 28) - 8;
      auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      uint8_t r = clamp(x * 255 / std::max(width, 1) + noise);
      uint8_t g = clamp(y * 255 / std::max(height, 1) + noise);
      uint8_t bl = clamp(128 + ((x + y) % 64) - 32 + noise);
      const bool stroke = (y % 24 < 14) && (x % 9 == 0 || (y % 24 == 7 && x % 40 < 30));
      row[x] = stroke ? RGBPixel(20, 20, 20) : RGBPixel(r, g, bl);
    }
  }
  return b;
}

}  // namespace save_support
