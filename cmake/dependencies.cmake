# Third-party libraries: Debian's -dev packages on the host, the Debian source packages
# under third_party/ compiled against platform/efi for the driver image.
