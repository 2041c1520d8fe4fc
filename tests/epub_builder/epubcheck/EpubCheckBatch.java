// Checks several EPUB files in one Java process (one JVM start for the
// whole batch): every message of each file, then a line
// "RESULT <path> fatals=F errors=E warnings=W".
// Run: java -cp /usr/share/java/epubcheck.jar EpubCheckBatch.java FILE...
import com.adobe.epubcheck.api.EpubCheck;
import com.adobe.epubcheck.util.DefaultReportImpl;
import java.io.File;

public class EpubCheckBatch {
  public static void main(String[] args) {
    for (String path : args) {
      DefaultReportImpl report = new DefaultReportImpl(path);
      new EpubCheck(new File(path), report).validate();
      System.out.println("RESULT " + path + " fatals=" + report.getFatalErrorCount() + " errors="
          + report.getErrorCount() + " warnings=" + report.getWarningCount());
    }
  }
}
