#pragma once
// The installation id: a random UUID kept in the file "install_id" of the data folder, created the
// first time anything asks for it and read back from the file on every later request.
#include <filesystem>
#include <optional>
#include <string>

namespace lumaret {

// Records the application-data folder once (the setup step); later calls change nothing.
void set_app_data_dir_cell(const std::filesystem::path& dir);
// Clears the recorded folder (tests).
void reset_app_data_dir_cell_for_tests();

// The data folder: the one the setup step recorded, else the platform's (created when missing).
std::filesystem::path app_data_folder();

// The id file's path, creating its folder; nullopt when no folder can be made.
std::optional<std::filesystem::path> install_id_path();
// Never fails and never answers the empty text: when the file cannot be written the caller still
// gets a fresh id (a different one each time).
std::string get_or_create_install_id();
// 1 to 64 ASCII letters, digits and '-' once trimmed.
bool is_valid_install_id(const std::string& trimmed);

}  // namespace lumaret
