/*
 * Linux build: always true, so the settings offer a choice of watch source.
 */
#include "gui/source_choice.h"

namespace fw {

bool SourceChoiceOffered() {
  return true;
}

}  // namespace fw
