# Writes the entries of a symbols file (deb-symbols(5)) for one shared object of
# the C library, from `readelf -W --dyn-syms` of it, by the rule of Debian's own
# libc6 packages: a symbol of version GLIBC_X.Y needs libc6 X.Y, unless the
# libc6 symbols file of this machine asks more of a symbol of that name (sysconf
# needs 2.34, whatever its version); a symbol of another version (the marker
# GLIBC_ABI_DT_RELR) or of none needs what that file says, and is left out when
# it says nothing. Private symbols are left out too: no program may use them.
#
# Usage: awk -f glibc-symbols.awk LIBC6_SYMBOLS READELF_OUTPUT

# newer(a, b): whether version a is greater than version b, both dotted numbers.
function newer(a, b, i, n, x, y) {
  n = split(a, x, ".")
  if (split(b, y, ".") > n) n = length(y)
  for (i = 1; i <= n; i++) {
    if (x[i] + 0 != y[i] + 0) return x[i] + 0 > y[i] + 0
  }
  return 0
}

# The first file: the " name@VERSION MINVER" lines whose MINVER does not follow
# from VERSION, kept by name (raised) or, for other versions, by name@VERSION
# (other).
FNR == NR {
  if (NF == 2 && $1 ~ /^[^@]+@[^@]+$/ && $1 !~ /@GLIBC_PRIVATE$/) {
    split($1, part, "@")
    if (part[2] !~ /^GLIBC_[0-9.]+$/) {
      other[$1] = $2
    } else if ($2 != substr(part[2], 7)) {
      raised[part[1]] = $2
    }
  }
  next
}

# The second: the symbols the object defines ("name@@VERSION" for the default
# version, "name@VERSION" for an older one, a bare VERSION of section ABS for
# the version itself and a bare name for a symbol of no version, name@Base in a
# symbols file), not those it uses (UND, their name followed by "(N)"). The name
# is the last field and the section the one before: some machines add a field
# between (ppc64el's "[<localentry>: 8]").
$1 ~ /^[0-9]+:$/ && NF >= 8 && $NF !~ /^\(/ && $(NF - 1) != "UND" && $5 != "LOCAL" {
  symbol = $NF
  sub(/@@/, "@", symbol)
  if (symbol !~ /@/) symbol = symbol "@" ($(NF - 1) == "ABS" ? symbol : "Base")
  split(symbol, part, "@")
  if (part[2] ~ /^GLIBC_[0-9.]+$/) {
    minimum = substr(part[2], 7)
    if ((part[1] in raised) && newer(raised[part[1]], minimum)) minimum = raised[part[1]]
  } else if (symbol in other) {
    minimum = other[symbol]
  } else {
    next
  }
  print " " symbol " " minimum
}
