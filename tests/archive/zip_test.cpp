#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_entry.h"
#include "archive/zip_write.h"

namespace {

struct Closer {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The written archive opened again from its bytes.
std::unique_ptr<zip_t, Closer> reopen(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!z && source) zip_source_free(source);
  zip_error_fini(&error);
  return std::unique_ptr<zip_t, Closer>(z);
}

TEST(Zip, WrittenEntriesReadBackInOrderWithFixedTimeAndMode) {
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += "line " + std::to_string(i % 97) + "\n";
  const std::vector<archive::ZipInput> entries{
      {"manifest.json", "{}"}, {"wtf/empty.lua", ""}, {"wtf/Account/long.lua", long_text}};
  const auto bytes = archive::build_zip(entries, 3);
  ASSERT_TRUE(bytes);
  const auto z = reopen(*bytes);
  ASSERT_TRUE(z);
  ASSERT_EQ(zip_get_num_entries(z.get(), 0), 3);
  for (zip_uint64_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(entries[k].name);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z.get(), k, 0, &st), 0);
    EXPECT_EQ(std::string(st.name), entries[k].name);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(z.get(), k, 0, &host, &attributes), 0);
    EXPECT_EQ(host, ZIP_OPSYS_UNIX);
    EXPECT_EQ(attributes >> 16, S_IFREG | 0644u);
    const auto content = archive::read_entry_capped(z.get(), k, st.size);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, entries[k].bytes);
  }
  // The time is 1980-01-01 00:00 (a DOS time, read back as local time), whatever the clock says.
  std::tm midnight{};
  midnight.tm_year = 80;
  midnight.tm_mday = 1;
  midnight.tm_isdst = -1;
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(z.get(), 0, 0, &st), 0);
  ASSERT_TRUE(st.valid & ZIP_STAT_MTIME);
  EXPECT_EQ(st.mtime, std::mktime(&midnight));
}

TEST(Zip, CappedReaderRefusesAnyOtherLength) {
  const auto bytes = archive::build_zip({{"a.txt", "hello"}}, 1);
  ASSERT_TRUE(bytes);
  const auto z = reopen(*bytes);
  ASSERT_TRUE(z);
  struct Case {
    const char* name;
    std::uint64_t declared;
    archive::EntryReadFailure failure;
  };
  const Case cases[] = {
      {"declared_shorter", 4, archive::EntryReadFailure::too_long},
      {"declared_longer", 6, archive::EntryReadFailure::too_short},
      {"declared_empty", 0, archive::EntryReadFailure::too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = archive::read_entry_capped(z.get(), 0, c.declared);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().failure, c.failure);
  }
  const auto missing = archive::read_entry_capped(z.get(), 7, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().failure, archive::EntryReadFailure::open);
  EXPECT_FALSE(missing.error().text.empty());
}

}  // namespace
