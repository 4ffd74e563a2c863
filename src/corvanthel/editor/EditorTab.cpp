/*
 * Reads a text file through its provider, holds the edited text beside the saved one, and writes
 * it back. load and save give a worker copies of what it needs; the reply then puts the result
 * into the tab's fields, works out the dirty state and emits changed. A save needs the TextFile
 * left by a successful read, so it is refused until a load has succeeded. A generation counter
 * tells a late read's reply from the current one.
 */
#include "corvanthel/editor/EditorTab.h"

#include <tuple>

#include "corvanthel/editor/EditorFileIO.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::editor {

std::unique_ptr<EditorTab> EditorTab::create(std::shared_ptr<file_transfer::FileProvider> provider,
                                             std::string path, bool readOnly, QUuid id,
                                             std::optional<QString> resumeHostId, Options options) {
  return std::unique_ptr<EditorTab>(new EditorTab(std::move(provider), std::move(path), readOnly,
                                                  id, std::move(resumeHostId), options));
}

// Members are built in the order of their declaration, so path_ and provider_ are filled before
// fileName_ and sourceLabel_ read them. The provider must not be null, as its label is asked for
// here.
EditorTab::EditorTab(std::shared_ptr<file_transfer::FileProvider> provider, std::string path,
                     bool readOnly, QUuid id, std::optional<QString> resumeHostId, Options options)
    : id_(id),
      resumeHostId_(std::move(resumeHostId)),
      provider_(std::move(provider)),
      path_(std::move(path)),
      fileName_(QString::fromStdString(file_transfer::lastPathComponent(path_))),
      sourceLabel_(QString::fromStdString(provider_->label())),
      options_(options),
      replies_(std::make_shared<corvanthel::shell::ReplyChannel>(this)),
      readOnly_(readOnly) {}

EditorTab::~EditorTab() {
  replies_->close();
  if (loadCancel_) loadCancel_->cancel();
}

QThreadPool& EditorTab::pool() const {
  return options_.pool ? *options_.pool : *QThreadPool::globalInstance();
}

void EditorTab::setReadOnly(bool readOnly) {
  if (readOnly || !readOnly_ || lockedReason()) return;
  readOnly_ = false;
  emit changed();
}

void EditorTab::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateDirty();
  emit changed();
}

std::optional<QString> EditorTab::lockedReason() const {
  if (!file_) return std::nullopt;
  return refusalText(file_->refusal);
}

bool EditorTab::isDirty() const { return dirty_; }

void EditorTab::updateDirty() {
  // The plain comparison comes first and spares normalising equal texts. Past it, an accented
  // letter held as one code point and the same letter held as base plus combining accent agree in
  // form C, so that difference alone is not dirty.
  if (isLoading_ || didFail_ || text_ == savedText_) {
    dirty_ = false;
    return;
  }
  dirty_ = text_.normalized(QString::NormalizationForm_C) !=
           savedText_.normalized(QString::NormalizationForm_C);
}

bool EditorTab::canEdit() const { return !isLoading_ && !didFail_ && !lockedReason(); }

bool EditorTab::canSave() const {
  return !readOnly_ && !isSaving_ && !lockedReason() && file_ && isDirty();
}

bool EditorTab::canDiscard() const { return !readOnly_ && !isSaving_ && isDirty(); }

void EditorTab::load() {
  if (loadedOnce_) return;
  if (loadCancel_) loadCancel_->cancel();
  isLoading_ = true;
  status_.reset();
  didFail_ = false;
  updateDirty();
  emit changed();
  // Each read carries its own number. If this one is 1, cancelLoad moves the counter to 2 and the
  // next load to 3, so a reply still carrying 1 changes nothing.
  const std::uint64_t generation = ++loadGeneration_;
  loadCancel_ = file_transfer::CancellationToken();
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider = provider_, path = path_, cap = options_.maxFileBytes, cancel = *loadCancel_] {
        auto held = heldFileIdentity(*provider, path);
        return std::make_pair(readTextFile(*provider, path, cap, cancel), std::move(held));
      },
      [this, generation](
          std::pair<base::Result<TextFile, EditorFailure>, std::optional<std::string>> loaded) {
        if (generation != loadGeneration_) return;  // dropped, or a newer read runs
        loadCancel_.reset();
        auto& read = loaded.first;
        if (read) heldIdentity_ = std::move(loaded.second);
        if (!read) {
          if (read.error().cancelled) return;
          status_ = read.error().message;
          didFail_ = true;
        } else {
          auto file = std::make_shared<const TextFile>(std::move(read).value());
          text_ = file->text;
          savedText_ = file->text;
          file_ = std::move(file);
          // Even a tab opened for editing turns read-only here, and setReadOnly refuses to undo it
          // while the reason stands.
          if (lockedReason()) readOnly_ = true;
          loadedOnce_ = true;
          emit textLoaded();
        }
        isLoading_ = false;
        updateDirty();
        emit changed();
      });
}

void EditorTab::cancelLoad() {
  if (!loadCancel_) return;
  loadCancel_->cancel();
  loadCancel_.reset();
  // A read may have finished before its token was cancelled; the new number makes its waiting
  // reply stale all the same.
  ++loadGeneration_;
}

void EditorTab::save(std::function<void(bool)> done) {
  if (isSaving_ || !file_ || lockedReason()) {
    if (done) done(false);
    return;
  }
  isSaving_ = true;
  emit changed();
  // Typing may go on during the write. If "ab" is being written and the text becomes "abc",
  // savedText_ ends as "ab" and the tab stays dirty.
  const QString written = text_;
  corvanthel::shell::runInBackground(
      pool(), replies_,
      [provider = provider_, path = path_, file = file_, written, held = heldIdentity_] {
        std::string bytes = encodeTextFile(*file, written);
        auto status = writeTextFile(*provider, path, bytes, held);
        // What the file now holds is what the next save is matched against, and the file
        // it now is (a replacement is a new one) what a link there must lead to.
        std::shared_ptr<const TextFile> now;
        std::optional<std::string> nowHeld;
        if (status) {
          now = std::make_shared<const TextFile>(decodeTextFile(bytes));
          nowHeld = heldFileIdentity(*provider, path);
        }
        return std::make_tuple(std::move(status), std::move(now), std::move(nowHeld));
      },
      [this, written, done = std::move(done)](
          std::tuple<base::Status<EditorFailure>, std::shared_ptr<const TextFile>,
                     std::optional<std::string>>
              outcome) {
        isSaving_ = false;
        const bool ok = std::get<0>(outcome).ok();
        if (ok) {
          savedText_ = written;
          file_ = std::move(std::get<1>(outcome));
          heldIdentity_ = std::move(std::get<2>(outcome));
          savedOnce_ = true;
          status_.reset();
        } else {
          // savedText_ and file_ stay as they were, so the text is still dirty and can be saved
          // again.
          status_ = std::get<0>(outcome).error().message;
        }
        updateDirty();
        emit changed();
        if (done) done(ok);
      });
}

void EditorTab::revert() {
  // load returns at once for a tab already read, so the mark is cleared first. The old texts stay
  // until the read succeeds, but do not count as dirty meanwhile.
  loadedOnce_ = false;
  load();
}

}  // namespace corvanthel::editor
