// The base scratch folder of the running recovery.
//
// The shell (or the command-line program) chooses it once per run; every
// scratch path is built from it at the moment it is needed. The text always
// ends with the platform separator.
//
// A program with several backups open gives each its own folder: a Scope
// makes one folder the base for the calling thread while it lives, over the
// process-wide one. The base stays a setting rather than a parameter because
// paths are built from it deep in the engine (column layouts, large values,
// row files, the error log); a thread-local scope switches it for one
// backup's work without a lock, and a worker thread reading one backup never
// sees another thread's choice.
#pragma once

#include <string>

namespace vx {

class ScratchFolder {
 public:
  // The sub-folder appended to the folder the user chose.
  static constexpr const char* kBaseName = "QuorvelTempBKFData";

  // Base = chosen folder (separator added when missing) + kBaseName + "/".
  static std::string BaseFor(const std::string& chosen_folder);

  // The process-wide base.
  static void Set(const std::string& base);
  // The calling thread's scoped base when one is in force, else the
  // process-wide one.
  static const std::string& Get();

  // Makes `base` the calling thread's base until it ends; scopes nest.
  class Scope {
   public:
    explicit Scope(const std::string& base);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::string previous_;
    bool had_previous_ = false;
  };
};

}  // namespace vx
