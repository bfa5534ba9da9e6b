/*
 * Windows build: always false, so the settings hide the watch-source choice.
 */
#include "gui/source_choice.h"

namespace fw {

bool SourceChoiceOffered() {
  return false;
}

}  // namespace fw
