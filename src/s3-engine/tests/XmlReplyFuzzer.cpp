// Feeds arbitrary bytes to every reader of the store's XML replies.

#include "s3-engine/S3Replies.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The return values are dropped because a run fails only by crashing, hanging or tripping a
// sanitizer. The readers that take `why` share one string, so a later reader also meets whatever
// text an earlier one left in it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string why;
  (void)corvanthel::s3_engine::readListBuckets(xml, &why);
  (void)corvanthel::s3_engine::readListObjectsV2(xml, &why);
  (void)corvanthel::s3_engine::readListMultipartUploads(xml, &why);
  (void)corvanthel::s3_engine::readListParts(xml, &why);
  (void)corvanthel::s3_engine::readInitiateMultipartUpload(xml, &why);
  (void)corvanthel::s3_engine::readCopyPartResult(xml, &why);
  (void)corvanthel::s3_engine::readDeleteResult(xml, &why);
  (void)corvanthel::s3_engine::readErrorReply(xml);
  // Keys accepted from the listing go on, one at a time, into a delete request body, so arbitrary
  // text also reaches the code that writes requests.
  if (const auto page = corvanthel::s3_engine::readListObjectsV2(xml)) {
    for (const auto& c : page->contents) {
      if (c.key) (void)corvanthel::s3_engine::deleteObjectsBody({*c.key});
    }
  }
  return 0;
}
