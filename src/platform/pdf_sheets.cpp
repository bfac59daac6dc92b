#include "platform/pdf_sheets.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/host_fs.h"
#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kFontPackage = "fonts-ipafont-gothic";

// A4 in points.
constexpr double kSheetWidthPt = 595.2756;
constexpr double kSheetHeightPt = 841.8898;
// A full-width character is one em of the font wide, a column half of it.
constexpr double kFontPt = 10;
constexpr double kColumnPt = kFontPt / 2;
constexpr double kLinePt = 12;  // six lines an inch, as line printers space them
constexpr double kLeftPt = (kSheetWidthPt - kPdfColumns * kColumnPt) / 2;
constexpr double kTopPt = (kSheetHeightPt - kPdfLines * kLinePt) / 2;
// The baseline sits this far above the bottom of its line.
constexpr double kDescentPt = 2.5;

// The FreeType library and face under a cairo font. Cairo may keep the font
// after the document is done with it, so both go when cairo lets it go.
struct FontFile {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FontFile() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

void drop_font_file(void* font_file) { delete static_cast<FontFile*>(font_file); }

}  // namespace

void require_pdf_font() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(kFontFile, error)) {
    throw std::runtime_error(std::string("font ") + kFontFile +
                             " for printing to PDF is missing; install the Debian package " +
                             kFontPackage);
  }
}

struct PdfSheets::Impl {
  std::string path;
  std::string target;     // the file a rename replaces: the path, its links followed
  std::string temp_path;  // empty when the path is written in place
  std::string directory;  // of the temporary file and the target
  int stall_ms = kPrinterStallMs;
  int fd = -1;
  int write_error = 0;  // the errno of the first failed write
  cairo_font_face_t* font = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int line = 0;              // lines used on the current sheet
  bool sheet_drawn = false;  // the current sheet holds a line

  static cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Impl*>(closure);
    if (self->write_error != 0) return CAIRO_STATUS_WRITE_ERROR;
    if (self->temp_path.empty()) {
      // A FIFO or device: a reader that stops reading must not hold the run.
      self->write_error = write_printer_output(
          self->fd, std::string_view(reinterpret_cast<const char*>(data), length), self->stall_ms);
      return self->write_error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
    }
    while (length > 0) {
      const ssize_t wrote = ::write(self->fd, data, length);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        self->write_error = errno;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      data += wrote;
      length -= static_cast<unsigned int>(wrote);
    }
    return CAIRO_STATUS_SUCCESS;
  }

  ~Impl() { release(); }

  void release() {
    if (cr != nullptr) cairo_destroy(std::exchange(cr, nullptr));
    if (surface != nullptr) cairo_surface_destroy(std::exchange(surface, nullptr));
    if (font != nullptr) cairo_font_face_destroy(std::exchange(font, nullptr));
    if (fd >= 0) ::close(std::exchange(fd, -1));
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
  }

  [[noreturn]] void fail_write(int location) {
    const int error = write_error != 0 ? write_error : EIO;
    fail(printer_failure_code(error), location,
         "printer PDF " + path + ": " + std::strerror(error));
  }

  void check(int location) {
    if (write_error != 0 || cairo_status(cr) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      fail_write(location);
    }
  }

  void open_output(int location) {
    struct stat info {};
    int error = 0;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      if ((error = open_printer_output(path, 0, fd)) != 0) fd = -1;
    } else {
      // A temporary file beside the file the path leads to (a link is
      // saved through, not replaced), named as the saves name theirs, so
      // that one a killed run left is swept by the next save or print in
      // that directory. It takes the bits of the file it replaces before
      // any data.
      HostFs& host = real_host_fs();
      if ((error = host.resolve(path, target)) != 0) target = path;
      error = 0;
      const std::string dir = std::filesystem::path(target).parent_path().string();
      directory = dir.empty() ? std::string(".") : dir;
      host.remove_stale_temps(directory);
      error = host.create_temp(directory, fd, temp_path);
      if (error == 0 && (error = host.keep_mode(target, fd)) != 0) {
        host.close_fd(std::exchange(fd, -1));
        host.unlink_path(temp_path);
      }
      if (error != 0) temp_path.clear();
    }
    if (error != 0) {
      fail(printer_failure_code(error), location,
           "printer PDF " + path + ": " + std::strerror(error));
    }
  }

  void open_font(int location) {
    auto file = std::make_unique<FontFile>();
    if (FT_Init_FreeType(&file->library) != 0 ||
        FT_New_Face(file->library, kFontFile, 0, &file->face) != 0) {
      fail(code::kDeviceIo, location,
           std::string("printer PDF: cannot read the font ") + kFontFile);
    }
    font = cairo_ft_font_face_create_for_ft_face(file->face, 0);
    static const cairo_user_data_key_t key{};
    if (cairo_font_face_set_user_data(font, &key, file.get(), drop_font_file) !=
        CAIRO_STATUS_SUCCESS) {
      fail(code::kDeviceIo, location, "printer PDF: cannot use the font");
    }
    file.release();  // cairo lets it go with the font
  }

  void next_line() {
    if (line == kPdfLines) {
      // The sheet is full: the paper moves on to the next one.
      cairo_show_page(cr);
      line = 0;
    }
    ++line;
    sheet_drawn = true;
  }

  double baseline() const { return kTopPt + line * kLinePt - kDescentPt; }

  // Puts the characters of one printer line on the grid, each at its own
  // column, with the text kept beside the glyphs for search and copy.
  void draw(std::string_view text) {
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    next_line();
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    const auto flush = [&] {
      if (!glyphs.empty()) {
        cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                               static_cast<int>(glyphs.size()), clusters.data(),
                               static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
      }
      utf8.clear();
      glyphs.clear();
      clusters.clear();
    };
    int col = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t length = sjis::char_length(text, pos);
      const std::string_view ch = text.substr(pos, length);
      pos += length;
      const int cols = static_cast<int>(length);
      if (col + cols > kPdfColumns) {
        flush();
        next_line();
        col = 0;
      }
      const auto byte = static_cast<unsigned char>(ch[0]);
      if (length == 1 && (byte < 0x20 || byte == 0x7F)) {
        ++col;  // a control byte takes its column and shows nothing
        continue;
      }
      const std::string shown = sjis::to_utf8(ch);
      cairo_glyph_t* found = nullptr;
      int found_count = 0;
      const double x = kLeftPt + col * kColumnPt;
      if (cairo_scaled_font_text_to_glyphs(scaled, x, baseline(), shown.data(),
                                           static_cast<int>(shown.size()), &found, &found_count,
                                           nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        glyphs.insert(glyphs.end(), found, found + found_count);
        utf8 += shown;
        clusters.push_back({static_cast<int>(shown.size()), found_count});
      }
      cairo_glyph_free(found);
      col += cols;
    }
    flush();
  }
};

PdfSheets::PdfSheets(std::string path, int location, int stall_ms)
    : impl_(std::make_unique<Impl>()) {
  Impl& p = *impl_;
  p.path = std::move(path);
  p.stall_ms = stall_ms;
  p.open_output(location);
  p.open_font(location);
  p.surface =
      cairo_pdf_surface_create_for_stream(&Impl::write_out, &p, kSheetWidthPt, kSheetHeightPt);
  p.cr = cairo_create(p.surface);
  cairo_set_font_face(p.cr, p.font);
  cairo_set_font_size(p.cr, kFontPt);
  cairo_set_source_rgb(p.cr, 0, 0, 0);
  p.check(location);
}

PdfSheets::~PdfSheets() = default;

void PdfSheets::line(std::string_view sjis_text, int location) {
  impl_->draw(sjis_text);
  impl_->check(location);
}

void PdfSheets::form_feed(int location) {
  Impl& p = *impl_;
  cairo_show_page(p.cr);
  p.line = 0;
  p.sheet_drawn = false;
  p.check(location);
}

void PdfSheets::finish(int location) {
  Impl& p = *impl_;
  if (p.cr == nullptr) return;
  if (p.sheet_drawn) cairo_show_page(p.cr);
  p.sheet_drawn = false;
  cairo_surface_finish(p.surface);
  if (p.write_error != 0 || cairo_surface_status(p.surface) != CAIRO_STATUS_SUCCESS) {
    p.release();
    p.fail_write(location);
  }
  const bool in_place = p.temp_path.empty();
  int error = 0;
  if (::fsync(p.fd) != 0 && !in_place) error = errno;
  if (::close(std::exchange(p.fd, -1)) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && !in_place && std::rename(p.temp_path.c_str(), p.target.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) p.temp_path.clear();
  // The rename is durable only once its directory is.
  if (error == 0 && !in_place) error = real_host_fs().sync_dir(p.directory);
  p.release();
  if (error != 0) {
    p.write_error = error;
    p.fail_write(location);
  }
}

void PdfSheets::abandon() {
  try {
    finish(0);
  } catch (const Failure&) {
    // What was printed could not be kept; the failure that ended the run
    // is the one the user sees.
  }
}

}  // namespace kartello
