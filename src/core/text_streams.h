// The module's text files: streams it reads and writes, and the pager that
// shows a text a screen at a time (for the module and the shell), counting
// the screen rows each line takes once the terminal wraps it.
//
// What the module writes is kept in the store's text-file table, in the
// call's transaction, so that it is as durable as the records and undone
// with them; a name the table does not hold is read from the data folder,
// where shipped files and forms written before the table live. Order
// attachments are sealed at rest in either place. A name that resolves
// outside the data folder, or that the folder holds as a link or anything
// but a plain file, is refused.
//
// Single-threaded, as the host core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::store {
class Store;
}
namespace quindora::mail {
class AttachmentCipher;
}

namespace quindora::core {

class AuditLog;
class CallCycle;
class Channels;

class TextStreams {
 public:
  // A channel's pages: the lines left to show and where the screen is.
  struct Pager {
    std::vector<std::string> lines;
    size_t next = 0;
    bool for_shell = false;
    bool open = false;     // more text is to come (page_more)
    bool waiting = false;  // the "-- More" prompt is out: Enter goes on
    int rows = 0;          // screen rows the current page has taken
  };
  // Told when a pager ends by running out of text or by the user's line;
  // `for_shell`: it was started by page_text().
  class PagerEnds {
   public:
    virtual void pager_ended(int ch, bool for_shell) = 0;

   protected:
    ~PagerEnds() = default;
  };

  TextStreams(std::filesystem::path data_dir, store::Store& store,
              const mail::AttachmentCipher& cipher, Channels& channels, CallCycle& calls,
              AuditLog& log, PagerEnds& ends);
  ~TextStreams();
  TextStreams(const TextStreams&) = delete;
  TextStreams& operator=(const TextStreams&) = delete;

  // ---- files ----
  // Absolute path of a module's text file name inside the data folder;
  // empty when refused.
  std::filesystem::path resolve(std::string_view name) const;
  // The text, order attachments decrypted; nothing when refused, missing
  // or not decrypting.
  std::optional<std::string> read(std::string_view name) const;

  // ---- streams, for the running call's channel ----
  // A handle (0: refused or missing). "w" starts a new text, put in place
  // of the old one when closed (an attachment is new, sealed); any other
  // mode reads.
  int32_t open(const char* name, const char* mode);
  // Appends to a written stream (sealed for an attachment); a failure is
  // logged.
  void write(int32_t stream, std::string_view text);
  void close(int32_t stream);
  // Writes on at byte `place` of a text, cut there; 0 when refused.
  int32_t resume(const char* name, int64_t place);
  // Bytes written so far to a written stream; -1 for any other handle.
  int64_t place(int32_t stream) const;
  // Closes the channel's streams, keeping what was written (as a close).
  void close_all(int ch);

  // ---- the pager ----
  // Pages the text on channel ch for the shell.
  void page_text(int ch, std::string text);
  // Pages a file on the running call's channel; false when there is no
  // such file to show.
  bool show(const char* name);
  // Adds `text` to the running call's channel's pager (starting one for the
  // module when none runs) and shows what fits the page. Unless `last`,
  // more is to come: the pager waits for it once it has shown what it
  // holds, and ends only after a part given with `last` has been shown.
  void page_more(std::string_view text, bool last);
  bool paging(int ch) const;
  // The channel left the module: a pager the module started ends, unheard.
  void left_module(int ch);
  // The next page: into the call's output when ch is being served, else to
  // its terminal. The last page ends the pager.
  void next_page(int ch);
  // Ends the pager; with `told`, PagerEnds hears of it.
  void stop(int ch, bool told);
  // The channel was freed: its pager is gone, unheard.
  void forget(int ch);
  // Channel ch's pages as they stand, and putting them back as they were:
  // a call undone leaves the screen's pages as before it.
  std::optional<Pager> pager_of(int ch) const;
  void put_back_pager(int ch, std::optional<Pager> pager);

 private:
  struct Stream;

  // Writes what of the channel's pager fits the page, then the prompt when
  // lines are left; ends the pager when it has shown its last text.
  void fill_page(int ch);
  int32_t add_stream(std::string key, bool writing, bool attachment, std::string replaces);
  // Puts a text written aside in place of the one it replaces.
  void finish(const Stream& s);
  std::string key(const std::filesystem::path& path) const;
  // The bytes as stored (the table's, else the folder's), at most
  // `max_bytes`; nothing when refused or there are none.
  std::optional<std::string> stored(std::string_view name, size_t max_bytes) const;
  // Runs store work in the call's transaction, or in one of its own
  // outside a call; false when it failed (and was undone).
  bool with_store(const std::function<bool()>& work);

  std::filesystem::path data_dir_;
  store::Store& store_;
  const mail::AttachmentCipher& cipher_;
  Channels& channels_;
  CallCycle& calls_;
  AuditLog& log_;
  PagerEnds& ends_;
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  int32_t next_stream_ = 1;
  std::vector<std::optional<Pager>> pagers_;
};

}  // namespace quindora::core
