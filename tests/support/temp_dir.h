/// A private temporary directory for a test, removed with everything in it.
#pragma once

#include "kavd/private_dir.h"

namespace testsupport {

class TempDir : public kavd::PrivateDir {
 public:
  TempDir() : PrivateDir("zebtest") {}
};

}  // namespace testsupport
