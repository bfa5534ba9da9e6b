/*
 * Holds every watched folder as a node owned by a map keyed by watch descriptor, while parents
 * point to their children by name with plain pointers. Each node stores its path relative to the
 * root, and a move recomputes that path for the whole moved subtree. Folders pushed out of place
 * wait in a side list, keyed by their former parent's wd and name, until they are taken back,
 * relinked or forgotten.
 */
#include "watch/folder_picture.h"

#include <algorithm>

namespace fw {

// The root keeps an empty relBytes, which AbsolutePath and ChildPath read as the root itself.
TFolderPicture::Node& TFolderPicture::SetRoot(int wd, const TFileIdentity& identity) {
  auto node = std::make_unique<Node>();
  node->wd = wd;
  node->identity = identity;
  root_ = node.get();
  nodes_.emplace(wd, std::move(node));
  return *root_;
}

TFolderPicture::Node* TFolderPicture::Find(int wd) const {
  auto it = nodes_.find(wd);
  return it == nodes_.end() ? nullptr : it->second.get();
}

TFolderPicture::Node& TFolderPicture::Add(Node& parent, const std::string& name, int wd) {
  auto node = std::make_unique<Node>();
  node->wd = wd;
  node->parent = &parent;
  node->name = name;
  // For example, parent "a/b" and name "c" give "a/b/c", while a child of the root gets just "c".
  node->relBytes = parent.relBytes.empty() ? name : parent.relBytes + "/" + name;
  Node& added = *node;
  parent.children[name] = &added;
  nodes_.emplace(wd, std::move(node));
  return added;
}

void TFolderPicture::Forget(Node& node) {
  // The displaced entry goes first because erasing from nodes_ destroys the node. Subfolders keep
  // their parent pointers.
  std::erase_if(displaced_, [&](const Displaced& d) { return d.node == &node; });
  nodes_.erase(node.wd);
}

std::string TFolderPicture::AbsolutePath(const Node& node) const {
  return node.relBytes.empty() ? root_prefix_ : root_prefix_ + node.relBytes;
}

std::string TFolderPicture::ChildPath(const Node& parent, const std::string& name) const {
  return (parent.relBytes.empty() ? root_prefix_ : root_prefix_ + parent.relBytes + "/") + name;
}

void TFolderPicture::RecomputePaths(Node* top) {
  // Parents are handled before their children, so each child reads its parent's new path. top must
  // have a parent.
  std::vector<Node*> stack{top};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    const Node* parent = node->parent;
    node->relBytes = parent->relBytes.empty() ? node->name : parent->relBytes + "/" + node->name;
    for (auto& [name, child] : node->children)
      stack.push_back(child);
  }
}

void TFolderPicture::Unlink(Node* node) {
  if (node->parent == nullptr) return;
  auto it = node->parent->children.find(node->name);
  // Erases only when the slot still holds this node, so a folder now under that name stays.
  if (it != node->parent->children.end() && it->second == node) node->parent->children.erase(it);
}

void TFolderPicture::Relink(Node* node, Node* newParent, const std::string& newName) {
  Unlink(node);
  // A relinked folder is back in the tree and no longer waits as displaced.
  std::erase_if(displaced_, [&](const Displaced& d) { return d.node == node; });
  node->parent = newParent;
  node->name = newName;
  newParent->children[newName] = node;
  RecomputePaths(node);
}

void TFolderPicture::Displace(Node* node, int formerParentWd) {
  Unlink(node);
  node->parent = nullptr;
  displaced_.push_back({node, formerParentWd, node->name});
}

TFolderPicture::Node* TFolderPicture::TakeDisplaced(int parentWd, const std::string& name) {
  // The first entry matching both the wd and the name is taken.
  for (auto it = displaced_.begin(); it != displaced_.end(); ++it) {
    if (it->parentWd == parentWd && it->name == name) {
      Node* node = it->node;
      displaced_.erase(it);
      return node;
    }
  }
  return nullptr;
}

}  // namespace fw
