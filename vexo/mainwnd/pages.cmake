# The page host, the item-list page base and the pages.
