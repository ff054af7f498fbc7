// Keeps the support library non-empty before any fixture exists.
namespace talmur_test_support_anchor {
int anchor = 0;
}
