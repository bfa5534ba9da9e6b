// TMoreFoldersForm: View > More Folders..., the folders watched beside the one in the Directory
// box, each with its own choice of subfolders. Add picks a folder, Remove takes the selected one
// out; OK keeps the list, Cancel leaves it as it was.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "watch/watch_set.h"

class QPushButton;
class QTreeWidget;

namespace fw {

class TMoreFoldersForm final : public QDialog {
 public:
  // `pickFolder`: the folder picker (title, start folder); an empty result means cancelled.
  using TPickFolder = std::function<QString(QWidget*, const QString&, const QString&)>;
  TMoreFoldersForm(const std::vector<TWatchRoot>& folders, TPickFolder pickFolder,
                   QWidget* parent = nullptr);

  // The folders as the list shows them now, in its order.
  std::vector<TWatchRoot> Folders() const;

  void AddClick();
  void RemoveClick();

 private:
  void AddRow(const TWatchRoot& folder);

  TPickFolder pickFolder_;
  QTreeWidget* list_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace fw
