// Linked with one folder's library whole and the libraries it stands on: every call the folder
// makes must be answered below it, so a call into a folder above fails to link here.
int main() {
    return 0;
}
