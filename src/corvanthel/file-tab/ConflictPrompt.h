#pragma once
// The question a transfer asks when its target exists, without a window: the file's name,
// whether a symbolic link has that name, the "Apply to all remaining in this batch" choice and the answer (skip, keep both or
// overwrite), given exactly once. Skip is the answer Return gives: the safe one.

#include <QObject>
#include <QString>
#include <optional>

#include "file-transfer/TransferJob.h"

namespace corvanthel::file_tab {

using file_transfer::ConflictPolicy;

class ConflictPrompt : public QObject {
  Q_OBJECT

 public:
  static constexpr ConflictPolicy kDefaultAnswer = ConflictPolicy::skip;

  // `fileName`: the last component of the job's destination path; `isLink`: a symbolic
  // link has that name.
  explicit ConflictPrompt(QString fileName, bool isLink = false, QObject* parent = nullptr);

  const QString& fileName() const { return fileName_; }
  bool isLink() const { return isLink_; }
  // "“name” already exists", or "“name” already exists as a symbolic link"
  QString headline() const;
  // The line under it: what the choice is about, and for a link that an overwrite
  // replaces the link and not the file it points to.
  QString detail() const;
  bool applyToAll() const { return applyToAll_; }
  void setApplyToAll(bool on) { applyToAll_ = on; }

  // The first answer is reported; later ones, and "ask", change nothing.
  void answer(ConflictPolicy policy);
  std::optional<ConflictPolicy> answered() const { return answer_; }

 signals:
  void answeredWith(file_transfer::ConflictPolicy policy, bool applyToAll);

 private:
  QString fileName_;
  bool isLink_ = false;
  bool applyToAll_ = false;
  std::optional<ConflictPolicy> answer_;
};

}  // namespace corvanthel::file_tab
