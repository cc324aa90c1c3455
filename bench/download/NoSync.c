/* Preloaded into a benchmark run to measure what syncing each picture costs: fdatasync and fsync
   return at once, as if the data were already on disk. Never used outside bench/. */
int fdatasync(int fd)
{
    (void)fd;
    return 0;
}

int fsync(int fd)
{
    (void)fd;
    return 0;
}
