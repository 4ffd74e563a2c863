// Feeds arbitrary bytes to every reader of the store's XML replies.

#include "s3-engine/S3Replies.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string why;
  (void)s3engine::readListBuckets(xml, &why);
  (void)s3engine::readListObjectsV2(xml, &why);
  (void)s3engine::readListMultipartUploads(xml, &why);
  (void)s3engine::readListParts(xml, &why);
  (void)s3engine::readInitiateMultipartUpload(xml, &why);
  (void)s3engine::readCopyPartResult(xml, &why);
  (void)s3engine::readDeleteResult(xml, &why);
  (void)s3engine::readErrorReply(xml);
  if (const auto page = s3engine::readListObjectsV2(xml)) {
    for (const auto& c : page->contents) {
      if (c.key) (void)s3engine::deleteObjectsBody({*c.key});
    }
  }
  return 0;
}
