// Build-time tool: compresses the page's files with Brotli into a C++ source that defines the
// embedded asset table, with the SHA-256 hash source of the page's script for its policy. The
// script's FILE is the entry of the page's ES modules: they are joined into the one script first
// (join_modules.h), and the depfile names every file read so the build embeds again after any edit.
//
//   embed_assets OUT.cpp SCRIPT_KEY KEY=FILE... [--depfile=OUT.d]
//   embed_assets --icon OUT.cpp PNG      (the window icon, stored as it is)

#include <brotli/encode.h>
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "join_modules.h"

namespace {

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string hash_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

bool write_source(const std::string& out_path, const std::string& text) {
  std::ofstream out(out_path + ".tmp", std::ios::binary);
  out << text;
  out.close();
  if (!out || std::rename((out_path + ".tmp").c_str(), out_path.c_str()) != 0) {
    std::cerr << "embed_assets: cannot write " << out_path << "\n";
    return false;
  }
  return true;
}

void write_array(std::ostringstream& src, const std::string& name, const std::string& bytes) {
  src << "const unsigned char " << name << "[] = {";
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    if (b % 20 == 0) src << "\n   ";
    src << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ',';
  }
  src << "\n};\n";
}

// Make's rule syntax, which Ninja reads too: a blank in a path is escaped.
std::string depfile_text(const std::string& target, const std::vector<std::string>& files) {
  auto escaped = [](const std::string& path) {
    std::string out;
    for (const char c : path) {
      if (c == ' ' || c == '#') out += '\\';
      out += c;
    }
    return out;
  };
  std::string text = escaped(target) + ":";
  for (const auto& file : files) text += " \\\n  " + escaped(file);
  return text + "\n";
}

int embed_icon(const std::string& out_path, const std::string& png) {
  std::string bytes;
  if (!read_whole(png, bytes)) {
    std::cerr << "embed_assets: cannot read " << png << "\n";
    return 1;
  }
  std::ostringstream src;
  src << "// Generated at build time from icons/; do not edit.\n#include \"shell/window_icon.h\"\n\n"
         "namespace shell {\nnamespace {\n";
  write_array(src, "icon", bytes);
  src << "}  // namespace\n\nstd::span<const unsigned char> embedded_icon_png() { return icon; }\n\n"
         "}  // namespace shell\n";
  return write_source(out_path, src.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--icon") return embed_icon(argv[2], argv[3]);
  if (argc < 4 || sodium_init() < 0) {
    std::cerr << "usage: embed_assets OUT.cpp SCRIPT_KEY KEY=FILE...\n";
    return 2;
  }
  const std::string script_key = argv[2];
  std::string depfile;
  std::vector<std::string> read_files;
  std::ostringstream src;
  src << "// Generated at build time from ui/; do not edit.\n#include \"shell/assets.h\"\n\nnamespace shell {\nnamespace {\n";
  std::vector<std::string> keys;
  std::string script_hash;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--depfile=")) {
      depfile = arg.substr(10);
      continue;
    }
    const auto eq = arg.find('=');
    const std::string key = eq == std::string::npos ? arg : arg.substr(0, eq);
    const std::string file = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    std::string bytes;
    if (key == script_key) {
      auto joined = page_join::join_modules(file, [](const std::string& path) -> std::optional<std::string> {
        std::string text;
        if (!read_whole(path, text)) return std::nullopt;
        return text;
      });
      if (!joined) {
        std::cerr << "embed_assets: " << joined.error() << "\n";
        return 1;
      }
      bytes = std::move(joined->script);
      read_files.insert(read_files.end(), joined->files.begin(), joined->files.end());
    } else if (eq == std::string::npos || !read_whole(file, bytes)) {
      std::cerr << "embed_assets: cannot read " << arg << "\n";
      return 1;
    } else {
      read_files.push_back(file);
    }
    const std::string packed = compress(bytes);
    if (packed.empty()) {
      std::cerr << "embed_assets: cannot compress " << key << "\n";
      return 1;
    }
    if (key == script_key) script_hash = hash_source(bytes);
    src << "// " << key << ": " << bytes.size() << " bytes, " << packed.size() << " stored\n";
    write_array(src, "entry" + std::to_string(keys.size()), packed);
    keys.push_back(key);
  }
  if (script_hash.empty()) {
    std::cerr << "embed_assets: the script " << script_key << " is not among the files\n";
    return 1;
  }
  src << "}  // namespace\n\nconst AssetTable& embedded_assets() {\n  static const AssetTable table{\n      {\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    src << "          {\"" << keys[i] << "\", entry" << i << "},\n";
  }
  src << "      },\n      {\"" << script_hash << "\"},\n      {";
  for (const auto& key : keys) {
    if (key.ends_with(".html")) src << "{\"" << key << "\", {}}, ";
  }
  src << "},\n  };\n  return table;\n}\n\n}  // namespace shell\n";

  if (!write_source(argv[1], src.str())) return 1;
  return depfile.empty() || write_source(depfile, depfile_text(argv[1], read_files)) ? 0 : 1;
}
