// Items, item lists and their files.
#include "GIFItem.h"

#include "Exception.h"
#include "GIFImageHost.h"

void TGIFItem::ReportWarning(int ASeverity, const std::string& AMessage) {
  if (FImage) FImage->ReportWarning(this, ASeverity, AMessage);
}

void TGIFItem::SaveToFile(const std::string& AFileName) {
  TGIFFileStream stream(AFileName, TFileMode::fmCreate);
  SaveToStream(stream);
  stream.Flush();
}

void TGIFItem::LoadFromFile(const std::string& AFileName) {
  TGIFFileStream stream(AFileName, TFileMode::fmOpenRead);
  LoadFromStream(stream);
}

TGIFList::~TGIFList() {
  Clear();
}

TGIFItem* TGIFList::Items(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw Exception("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FItems[static_cast<size_t>(AIndex)].get();
}

int TGIFList::Add(std::unique_ptr<TGIFItem> AItem) {
  FItems.push_back(std::move(AItem));
  return Count() - 1;
}

void TGIFList::Delete(int AIndex) {
  Items(AIndex);
  // Out of the list before it dies, so that its destructor sees a list
  // without it.
  std::unique_ptr<TGIFItem> item = std::move(FItems[static_cast<size_t>(AIndex)]);
  FItems.erase(FItems.begin() + AIndex);
}

int TGIFList::Remove(TGIFItem* AItem) {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == AItem) {
      FItems[i].release();
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TGIFList::Clear() {
  // All out of the list first, so that each dies seeing a list without it,
  // then freed front to back: erasing the front one at a time would move
  // every item behind it each time, quadratic in the items.
  std::vector<std::unique_ptr<TGIFItem>> items = std::move(FItems);
  FItems.clear();
  for (std::unique_ptr<TGIFItem>& item : items)
    item.reset();
}

void TGIFList::DeleteMarked(const std::vector<bool>& AMarked) {
  std::vector<std::unique_ptr<TGIFItem>> marked;
  size_t kept = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i < AMarked.size() && AMarked[i])
      marked.push_back(std::move(FItems[i]));
    else
      FItems[kept++] = std::move(FItems[i]);
  }
  FItems.resize(kept);
  while (!marked.empty())
    marked.pop_back();
}

void TGIFList::ReportWarning(int ASeverity, const std::string& AMessage) {
  if (FImage) FImage->ReportWarning(this, ASeverity, AMessage);
}

void TGIFList::SaveToStream(TGIFStream& AStream) {
  for (const std::unique_ptr<TGIFItem>& item : FItems)
    item->SaveToStream(AStream);
}
