/*
 * A dialog that edits a list of TWatchRoot entries in a two-column tree: column 0 holds the folder
 * text and column 1 holds a checkbox widget for subfolders. The constructor adds one row per given
 * folder. AddClick asks the caller-supplied picker for a folder, converts the answer with
 * IncludeTrailingPathDelimiter, and then either selects an existing row with equal text or appends
 * a new row. RemoveClick deletes the selected items, and Folders() reads the rows back in order.
 * The last picked folder is kept in a static that all instances share for the rest of the run.
 */
#include "gui/more_folders.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/files.h"

namespace fw {

namespace {

// These column indices are shared by the header resize modes, the item texts and the item widgets.
enum { kFolderColumn = 0, kSubfoldersColumn = 1 };

// The folder picker opens where the last folder of this dialog was picked.
QString& LastFolderPicked() {
  // This one string is shared by every instance; it starts empty, so the first pick gets an empty
  // start folder.
  static QString last;
  return last;
}

}  // namespace

TMoreFoldersForm::TMoreFoldersForm(const std::vector<TWatchRoot>& folders, TPickFolder pickFolder,
                                   QWidget* parent)
    : QDialog(parent), pickFolder_(std::move(pickFolder)) {
  setObjectName(QStringLiteral("MoreFoldersForm"));
  setWindowTitle(QStringLiteral("More Folders"));
  auto* hint = new QLabel(
      QStringLiteral("Folders watched beside the one in the Directory box, listed as one."), this);
  hint->setWordWrap(true);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ListFolders"));
  list_->setAccessibleName(QStringLiteral("More folders"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Subdirectories")});
  list_->setRootIsDecorated(false);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(kFolderColumn, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(kSubfoldersColumn, QHeaderView::ResizeToContents);
  auto* add = new QPushButton(QStringLiteral("&Add..."), this);
  add->setObjectName(QStringLiteral("ButtonAddFolder"));
  remove_ = new QPushButton(QStringLiteral("&Remove"), this);
  remove_->setObjectName(QStringLiteral("ButtonRemoveFolder"));
  // Remove stays disabled until something is selected; the itemSelectionChanged handler below
  // switches it.
  remove_->setEnabled(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("MoreFoldersButtons"));

  auto* side = new QVBoxLayout;
  side->addWidget(add);
  side->addWidget(remove_);
  side->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(list_, 1);
  row->addLayout(side);
  auto* column = new QVBoxLayout(this);
  column->addWidget(hint);
  column->addLayout(row, 1);
  column->addWidget(buttons);
  resize(520, 300);

  // Folder text is shown exactly as given; only folders added through AddClick are converted
  // first.
  for (const auto& folder : folders)
    AddRow(folder);
  connect(add, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(remove_, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this,
          [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Item texts are never read as markup: a folder's name shows as it is.
void TMoreFoldersForm::AddRow(const TWatchRoot& folder) {
  // The item is created as a top-level row of list_, which Folders() and the duplicate check walk
  // by index.
  auto* item = new QTreeWidgetItem(list_, {QString::fromStdU16String(folder.Folder)});
  auto* subfolders = new QCheckBox(list_);
  subfolders->setAccessibleName(QStringLiteral("Include Subdirectories"));
  subfolders->setChecked(folder.Subtree);
  // The checkbox sits in the row's second column, not in the item's text or check state.
  list_->setItemWidget(item, kSubfoldersColumn, subfolders);
}

std::vector<TWatchRoot> TMoreFoldersForm::Folders() const {
  std::vector<TWatchRoot> folders;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    // qobject_cast yields null when the cell has no checkbox; in that case Subtree is reported as
    // true.
    const auto* subfolders =
        qobject_cast<const QCheckBox*>(list_->itemWidget(item, kSubfoldersColumn));
    folders.push_back({item->text(kFolderColumn).toStdU16String(),
                       subfolders == nullptr || subfolders->isChecked()});
  }
  return folders;
}

// A folder listed already is selected rather than listed twice.
void TMoreFoldersForm::AddClick() {
  const QString chosen = pickFolder_(this, QStringLiteral("Select folder:"), LastFolderPicked());
  // An empty answer means the picker was cancelled: nothing changes, and the remembered folder
  // stays as it was.
  if (chosen.isEmpty()) return;
  LastFolderPicked() = chosen;
  const QString folder =
      QString::fromStdU16String(IncludeTrailingPathDelimiter(chosen.toStdU16String()));
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    // The comparison is exact text against the converted path. Rows from the constructor were not
    // converted, so they match only if already stored in that same form.
    if (list_->topLevelItem(i)->text(kFolderColumn) == folder) {
      list_->setCurrentItem(list_->topLevelItem(i));
      return;
    }
  }
  // A new folder includes subfolders by default and goes at the end of the list.
  AddRow({folder.toStdU16String(), true});
  list_->setCurrentItem(list_->topLevelItem(list_->topLevelItemCount() - 1));
}

void TMoreFoldersForm::RemoveClick() {
  // selectedItems() returns a separate list, so deleting items while looping over it does not
  // disturb the loop; deleting an item removes it from the tree.
  for (QTreeWidgetItem* item : list_->selectedItems())
    delete item;
}

}  // namespace fw
